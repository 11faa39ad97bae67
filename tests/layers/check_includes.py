#!/usr/bin/env python3
"""Fails when a file under src/ includes a folder its layer may not depend on.

Layers, lowest first: platform, store, site, host, frame, template, then the subsystems
(content, admin, collect, remote, archive, files, messages), then publish, then cli. A folder
includes only folders below it, or a folder beside it where the table allows that one way.
"""
import pathlib
import re
import sys

BELOW = {
    "platform": set(),
    "store": {"platform"},
    "site": {"platform", "store"},
    "host": {"platform", "store", "site"},
    "frame": {"platform", "store", "site", "host"},
    "template": {"platform", "store", "site", "host", "frame"},
}
BASE = set(BELOW) | {"template"}
# Subsystems on one floor; each may use the ones listed beside it (never both ways).
BESIDE = {
    "remote": set(),
    "files": set(),
    "content": {"remote"},
    "admin": {"content"},
    "messages": {"content"},
    "collect": {"content", "remote"},
    "archive": {"content", "remote"},
}
ALLOWED = dict(BELOW)
for name, beside in BESIDE.items():
    ALLOWED[name] = BASE | beside
ALLOWED["publish"] = BASE | set(BESIDE)
ALLOWED["cli"] = ALLOWED["publish"] | {"publish"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def main(src):
    src = pathlib.Path(src)
    wrong = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            wrong.append(f"{path}: folder {folder!r} has no place in the layer table")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target != folder and target not in ALLOWED[folder]:
                wrong.append(f"{path}: includes {target}/ but {folder}/ may not depend on it")
    for line in wrong:
        print(line)
    if wrong:
        return 1
    print(f"includes follow the layers ({src})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
