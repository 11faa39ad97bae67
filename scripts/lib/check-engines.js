// Checks the running node against the `engines.node` of every package a lock file installs.
//   node scripts/lib/check-engines.js [--node VERSION] LOCKFILE...
// Prints each package whose range refuses this node (or VERSION) and exits 1; exits 0 when all
// accept it.
'use strict';
const fs = require('fs');

function parse(v) {
  const m = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?/.exec(v.trim());
  if (!m) return null;
  const n = (s) => (s === undefined || /[xX*]/.test(s) ? null : Number(s));
  return [n(m[1]), n(m[2]), n(m[3])];
}

function cmp(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Compares v with a version whose missing parts stand for any value (">18" means 19.0.0 on).
function prefixCmp(v, p) {
  for (let i = 0; i < 3 && p[i] !== null; i++) if (v[i] !== p[i]) return v[i] < p[i] ? -1 : 1;
  return 0;
}

// One comparator ("", ">=18", "^16.14.0", "~1.2", "18.x", "<=20") tested against version v.
function satisfies1(v, comp) {
  comp = comp.trim();
  if (comp === '' || comp === '*' || comp === 'x') return true;
  const m = /^(>=|<=|>|<|=|\^|~)?\s*(.+)$/.exec(comp);
  const op = m[1] || '';
  const p = parse(m[2]);
  if (!p) return true;  // not a form we read: do not refuse on a guess
  const lo = p.map((x) => (x === null ? 0 : x));
  const partial = p.indexOf(null);
  switch (op) {
    case '>=': return cmp(v, lo) >= 0;
    case '>': return prefixCmp(v, p) > 0;
    case '<=': return prefixCmp(v, p) <= 0;
    case '<': return cmp(v, lo) < 0;
    case '^': {
      if (cmp(v, lo) < 0) return false;
      if (lo[0] > 0 || p[1] === null) return v[0] === lo[0];
      if (lo[1] > 0 || p[2] === null) return v[0] === 0 && v[1] === lo[1];
      return v[0] === 0 && v[1] === 0 && v[2] === lo[2];
    }
    case '~':
      return cmp(v, lo) >= 0 && v[0] === lo[0] && (p[1] === null || v[1] === lo[1]);
    default:
      return p.every((x, i) => x === null || x === v[i]);
  }
}

function satisfies(version, range) {
  const v = parse(version);
  return range.split('||').some((alt) => {
    const hyphen = /^\s*(\S+)\s+-\s+(\S+)\s*$/.exec(alt);
    if (hyphen) return satisfies1(v, '>=' + hyphen[1]) && satisfies1(v, '<=' + hyphen[2]);
    const parts = alt.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, '$1').split(/\s+/);
    return parts.every((c) => satisfies1(v, c));
  });
}

if (require.main !== module) {
  module.exports = { satisfies };
  return;
}

const args = process.argv.slice(2);
let node = process.version;
if (args[0] === '--node') {
  node = args[1];
  args.splice(0, 2);
}
const refused = [];
for (const lock of args) {
  const packages = JSON.parse(fs.readFileSync(lock, 'utf8')).packages || {};
  for (const [where, pkg] of Object.entries(packages)) {
    const range = pkg.engines && pkg.engines.node;
    if (range && !satisfies(node, range)) {
      const name = where === '' ? '(the project itself)' : where.replace(/^.*node_modules\//, '');
      refused.push(`${lock}: ${name}${pkg.version ? ' ' + pkg.version : ''} needs node ${range}`);
    }
  }
}
if (refused.length) {
  console.error(`node ${node}: these packages refuse it:`);
  for (const r of refused) console.error('  ' + r);
  process.exit(1);
}

