
SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

CREATE FUNCTION public.datediff(unit text, a timestamp without time zone, b timestamp without time zone) RETURNS integer
    LANGUAGE sql IMMUTABLE
    AS $$
select cast(case lower(unit)
  when 'yyyy' then extract(year from b) - extract(year from a)
  when 'q' then (extract(year from b) - extract(year from a)) * 4 + extract(quarter from b) - extract(quarter from a)
  when 'm' then (extract(year from b) - extract(year from a)) * 12 + extract(month from b) - extract(month from a)
  when 'd' then cast(b as date) - cast(a as date)
  when 'ww' then floor((cast(b as date) - date '1970-01-01' + 4) / 7.0) - floor((cast(a as date) - date '1970-01-01' + 4) / 7.0)
  when 'h' then floor(extract(epoch from b) / 3600) - floor(extract(epoch from a) / 3600)
  when 'n' then floor(extract(epoch from b) / 60) - floor(extract(epoch from a) / 60)
  when 's' then floor(extract(epoch from b)) - floor(extract(epoch from a))
end as integer)
$$;

SET default_tablespace = '';

SET default_table_access_method = heap;

CREATE TABLE public.additive (
    additiveid integer NOT NULL,
    additivename text,
    channelid integer DEFAULT 0,
    additivetemplate text,
    filename text,
    ispublicby smallint DEFAULT 0
);

CREATE SEQUENCE public.additive_additiveid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.additive_additiveid_seq OWNED BY public.additive.additiveid;

CREATE TABLE public.admin (
    adminid integer NOT NULL,
    adminname text,
    password text,
    isadmin smallint DEFAULT 0,
    description text
);

CREATE SEQUENCE public.admin_adminid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.admin_adminid_seq OWNED BY public.admin.adminid;

CREATE TABLE public.adminteamr (
    adminid smallint DEFAULT 0,
    teamid smallint DEFAULT 0
);

CREATE TABLE public.article (
    articleid integer NOT NULL,
    channelid integer DEFAULT 0,
    title text,
    source text,
    sourcepath text,
    author text,
    keywords text,
    summary text,
    content text,
    imagepath text,
    isindexshow smallint DEFAULT 0,
    istop smallint DEFAULT 0,
    iscommend smallint DEFAULT 0,
    isrelease smallint DEFAULT 0,
    articlepath text,
    addtime timestamp(0) without time zone DEFAULT LOCALTIMESTAMP(0),
    clicks smallint DEFAULT 0,
    publictime timestamp(0) without time zone,
    uploadpath text,
    insertmanid smallint,
    updatemanid smallint,
    publicmanid smallint,
    correlationids text
);

CREATE SEQUENCE public.article_articleid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.article_articleid_seq OWNED BY public.article.articleid;

CREATE TABLE public.channel (
    channelid integer NOT NULL,
    channelname text,
    parentid integer DEFAULT 0,
    order_ smallint DEFAULT 0,
    channelpath text,
    imagepath text,
    namedrule integer DEFAULT 0,
    fileexpend text,
    titlelistnum smallint DEFAULT 0,
    indexpage text,
    indextemplate text,
    detailtemplate text,
    isclose smallint DEFAULT 0,
    hidefields text,
    archiveday smallint DEFAULT 0,
    archivenum smallint DEFAULT 0,
    haschild smallint DEFAULT 0,
    ancestorids text,
    stateafteradd smallint DEFAULT 0,
    indexcount smallint DEFAULT 0,
    ispublicby smallint DEFAULT 0
);

CREATE SEQUENCE public.channel_channelid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.channel_channelid_seq OWNED BY public.channel.channelid;

CREATE TABLE public.channeladminr (
    channelid integer DEFAULT 0,
    adminid smallint DEFAULT 0,
    pcode text
);

CREATE TABLE public.channelteamr (
    channelid integer DEFAULT 0,
    teamid smallint DEFAULT 0,
    pcode text
);

CREATE TABLE public.conditionguest (
    cmasterid integer DEFAULT 0,
    cguestfieldname text,
    cguestbeforevalue text,
    cguestaftervalue text,
    cguestfieldtype smallint DEFAULT 0,
    cguestsource smallint DEFAULT 0,
    cguestsqltype text
);

CREATE TABLE public.conditionmaster (
    cmasterid integer NOT NULL,
    cmasterchannelid integer DEFAULT 0,
    cmastername text,
    cmasterdescription text,
    cmastersql text
);

CREATE SEQUENCE public.conditionmaster_cmasterid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.conditionmaster_cmasterid_seq OWNED BY public.conditionmaster.cmasterid;

CREATE TABLE public.customfield (
    fieldid integer NOT NULL,
    channelid integer DEFAULT 0,
    fieldname text,
    fieldtype smallint DEFAULT 0,
    attribute text,
    fieldviewname text
);

CREATE SEQUENCE public.customfield_fieldid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.customfield_fieldid_seq OWNED BY public.customfield.fieldid;

CREATE TABLE public.fieldcontent (
    pkid integer NOT NULL,
    fieldid integer DEFAULT 0,
    articleid integer DEFAULT 0,
    content text
);

CREATE SEQUENCE public.fieldcontent_pkid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.fieldcontent_pkid_seq OWNED BY public.fieldcontent.pkid;

CREATE TABLE public.ftplist (
    listid integer NOT NULL,
    ftpid smallint DEFAULT 0,
    listname text,
    localpath text,
    remotepath text,
    listtype smallint DEFAULT 0,
    updatetime timestamp(0) without time zone
);

CREATE SEQUENCE public.ftplist_listid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.ftplist_listid_seq OWNED BY public.ftplist.listid;

CREATE TABLE public.ftpsite (
    ftpid integer NOT NULL,
    hostname text,
    username text,
    password text,
    port integer DEFAULT 0,
    ispassive smallint DEFAULT 0,
    remotedatapath text,
    remotedatahttppath text
);

CREATE SEQUENCE public.ftpsite_ftpid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.ftpsite_ftpid_seq OWNED BY public.ftpsite.ftpid;

CREATE TABLE public.log (
    logid integer NOT NULL,
    adminid smallint DEFAULT 0,
    logopr text,
    logtime timestamp(0) without time zone DEFAULT LOCALTIMESTAMP(0),
    description text
);

CREATE SEQUENCE public.log_logid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.log_logid_seq OWNED BY public.log.logid;

CREATE TABLE public.message (
    messageid integer NOT NULL,
    messagetitle text,
    messagecontent text,
    messagesendid integer DEFAULT 0,
    messagereceiveid integer DEFAULT 0,
    messageholdid integer DEFAULT 0,
    messagetype integer DEFAULT 0,
    messagestate smallint DEFAULT 0,
    messagesendtime timestamp(0) without time zone DEFAULT LOCALTIMESTAMP(0)
);

CREATE SEQUENCE public.message_messageid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.message_messageid_seq OWNED BY public.message.messageid;

CREATE TABLE public.picklist (
    pickid integer NOT NULL,
    sitename text,
    siteurl text,
    pickurl text,
    channelid integer DEFAULT 0,
    isenable smallint DEFAULT 0,
    stateafterpick smallint DEFAULT 0,
    indexstart text,
    indexstartisregexp smallint DEFAULT 0,
    indexend text,
    indexendisregexp smallint DEFAULT 0,
    itemstart text,
    itemstartisregexp smallint DEFAULT 0,
    itemend text,
    itemendisregexp smallint DEFAULT 0,
    titlestart text,
    titlestartisregexp smallint DEFAULT 0,
    titleend text,
    titleendisregexp smallint DEFAULT 0,
    timestart text,
    timestartisregexp smallint DEFAULT 0,
    timeend text,
    timeendisregexp smallint DEFAULT 0,
    sourcestart text,
    sourcestartisregexp smallint DEFAULT 0,
    sourceend text,
    sourceendisregexp smallint DEFAULT 0,
    authorstart text,
    authorstartisregexp smallint DEFAULT 0,
    authorend text,
    authorendisregexp smallint DEFAULT 0,
    contentstart text,
    contentstartisregexp smallint DEFAULT 0,
    contentend text,
    contentendisregexp smallint DEFAULT 0,
    nexturlstart text,
    nexturlstartisregexp smallint DEFAULT 0,
    nexturlend text,
    nexturlendisregexp smallint DEFAULT 0,
    itemurlfront text,
    itemurlback text,
    oldcontent text,
    oldcontentisregexp smallint DEFAULT 0,
    newcontent text
);

CREATE SEQUENCE public.picklist_pickid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.picklist_pickid_seq OWNED BY public.picklist.pickid;

CREATE TABLE public.synchroinfo (
    synchrotype smallint DEFAULT 0,
    articleid integer,
    channelid integer DEFAULT 0,
    isfirst smallint DEFAULT 0,
    description text,
    synchrotime timestamp(0) without time zone DEFAULT LOCALTIMESTAMP(0)
);

CREATE TABLE public.synchrolist (
    listid integer NOT NULL,
    listname text,
    ftpid smallint DEFAULT 0,
    channelid integer DEFAULT 0,
    updatetime timestamp(0) without time zone
);

CREATE SEQUENCE public.synchrolist_listid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.synchrolist_listid_seq OWNED BY public.synchrolist.listid;

CREATE TABLE public.systemconfig (
    indexname text,
    indexpath text,
    indextemplatepath text,
    ispublicby smallint DEFAULT 0,
    waittime smallint DEFAULT 0,
    breviarywidth smallint DEFAULT 0,
    watermarktext text,
    watermarktextfont text,
    watermarktextcolor text,
    watermarkimagepath text,
    isopencontentsynchro smallint DEFAULT 0,
    ftplosttimes smallint DEFAULT 0,
    listviewnum smallint DEFAULT 0,
    allowimgtypes text,
    allowtemplatetypes text,
    allowflashtypes text,
    allowfiletypes text,
    allowmediatypes text
);

CREATE TABLE public.team (
    teamid integer NOT NULL,
    teamname text,
    description text
);

CREATE SEQUENCE public.team_teamid_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.team_teamid_seq OWNED BY public.team.teamid;

ALTER TABLE ONLY public.additive ALTER COLUMN additiveid SET DEFAULT nextval('public.additive_additiveid_seq'::regclass);

ALTER TABLE ONLY public.admin ALTER COLUMN adminid SET DEFAULT nextval('public.admin_adminid_seq'::regclass);

ALTER TABLE ONLY public.article ALTER COLUMN articleid SET DEFAULT nextval('public.article_articleid_seq'::regclass);

ALTER TABLE ONLY public.channel ALTER COLUMN channelid SET DEFAULT nextval('public.channel_channelid_seq'::regclass);

ALTER TABLE ONLY public.conditionmaster ALTER COLUMN cmasterid SET DEFAULT nextval('public.conditionmaster_cmasterid_seq'::regclass);

ALTER TABLE ONLY public.customfield ALTER COLUMN fieldid SET DEFAULT nextval('public.customfield_fieldid_seq'::regclass);

ALTER TABLE ONLY public.fieldcontent ALTER COLUMN pkid SET DEFAULT nextval('public.fieldcontent_pkid_seq'::regclass);

ALTER TABLE ONLY public.ftplist ALTER COLUMN listid SET DEFAULT nextval('public.ftplist_listid_seq'::regclass);

ALTER TABLE ONLY public.ftpsite ALTER COLUMN ftpid SET DEFAULT nextval('public.ftpsite_ftpid_seq'::regclass);

ALTER TABLE ONLY public.log ALTER COLUMN logid SET DEFAULT nextval('public.log_logid_seq'::regclass);

ALTER TABLE ONLY public.message ALTER COLUMN messageid SET DEFAULT nextval('public.message_messageid_seq'::regclass);

ALTER TABLE ONLY public.picklist ALTER COLUMN pickid SET DEFAULT nextval('public.picklist_pickid_seq'::regclass);

ALTER TABLE ONLY public.synchrolist ALTER COLUMN listid SET DEFAULT nextval('public.synchrolist_listid_seq'::regclass);

ALTER TABLE ONLY public.team ALTER COLUMN teamid SET DEFAULT nextval('public.team_teamid_seq'::regclass);

INSERT INTO public.admin VALUES (1, 'admin', '$scrypt$ln=15,r=8,p=1$OX7Bon8FCn1Z/GcjexHbJQ==$rzK3aszRDuijt6+UtrfmdnDJgspeZeN77sOiVJkJ6VY=', 1, '');

INSERT INTO public.article VALUES (1, 1, 'Hello World', NULL, NULL, 'Alice', NULL, NULL, NULL, NULL, 0, 0, 0, 0, NULL, '2026-12-14 14:22:38', 0, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO public.article VALUES (2, 1, 'bob', NULL, NULL, 'Bob', NULL, NULL, NULL, NULL, 0, 0, 0, 0, NULL, '2026-12-14 14:22:38', 0, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO public.article VALUES (3, 1, 'Zebra 斑马 é 😀', NULL, NULL, 'Émile', NULL, NULL, NULL, NULL, 0, 0, 0, 0, NULL, '2026-12-14 14:22:38', 0, NULL, NULL, NULL, NULL, NULL, NULL);

INSERT INTO public.channel VALUES (1, 'News', 0, 0, '/news', NULL, 0, NULL, 0, NULL, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 0, 0);

INSERT INTO public.ftpsite VALUES (1, 'ftp.example.org', '', '', 2121, 1, '', '');

INSERT INTO public.systemconfig VALUES ('index.html', '/', '/templates/index.html', 1, 3, 120, 'TavroCMS', '', '#000000', '', 0, 3, 20, 'gif,jpg,jpeg,png,bmp', 'html,htm,shtml,js,css,txt', 'swf', 'rar,zip,doc,xls,pdf,txt', 'mp3,mp4,avi,wmv,rm,rmvb,mid');

SELECT pg_catalog.setval('public.additive_additiveid_seq', 1, false);

SELECT pg_catalog.setval('public.admin_adminid_seq', 1, true);

SELECT pg_catalog.setval('public.article_articleid_seq', 3, true);

SELECT pg_catalog.setval('public.channel_channelid_seq', 1, true);

SELECT pg_catalog.setval('public.conditionmaster_cmasterid_seq', 1, false);

SELECT pg_catalog.setval('public.customfield_fieldid_seq', 1, false);

SELECT pg_catalog.setval('public.fieldcontent_pkid_seq', 1, false);

SELECT pg_catalog.setval('public.ftplist_listid_seq', 1, false);

SELECT pg_catalog.setval('public.ftpsite_ftpid_seq', 1, true);

SELECT pg_catalog.setval('public.log_logid_seq', 1, false);

SELECT pg_catalog.setval('public.message_messageid_seq', 1, false);

SELECT pg_catalog.setval('public.picklist_pickid_seq', 1, false);

SELECT pg_catalog.setval('public.synchrolist_listid_seq', 1, false);

SELECT pg_catalog.setval('public.team_teamid_seq', 1, false);

ALTER TABLE ONLY public.additive
    ADD CONSTRAINT additive_pkey PRIMARY KEY (additiveid);

ALTER TABLE ONLY public.admin
    ADD CONSTRAINT admin_pkey PRIMARY KEY (adminid);

ALTER TABLE ONLY public.article
    ADD CONSTRAINT article_pkey PRIMARY KEY (articleid);

ALTER TABLE ONLY public.channel
    ADD CONSTRAINT channel_pkey PRIMARY KEY (channelid);

ALTER TABLE ONLY public.conditionmaster
    ADD CONSTRAINT conditionmaster_pkey PRIMARY KEY (cmasterid);

ALTER TABLE ONLY public.customfield
    ADD CONSTRAINT customfield_pkey PRIMARY KEY (fieldid);

ALTER TABLE ONLY public.fieldcontent
    ADD CONSTRAINT fieldcontent_pkey PRIMARY KEY (pkid);

ALTER TABLE ONLY public.ftplist
    ADD CONSTRAINT ftplist_pkey PRIMARY KEY (listid);

ALTER TABLE ONLY public.ftpsite
    ADD CONSTRAINT ftpsite_pkey PRIMARY KEY (ftpid);

ALTER TABLE ONLY public.log
    ADD CONSTRAINT log_pkey PRIMARY KEY (logid);

ALTER TABLE ONLY public.message
    ADD CONSTRAINT message_pkey PRIMARY KEY (messageid);

ALTER TABLE ONLY public.picklist
    ADD CONSTRAINT picklist_pkey PRIMARY KEY (pickid);

ALTER TABLE ONLY public.synchrolist
    ADD CONSTRAINT synchrolist_pkey PRIMARY KEY (listid);

ALTER TABLE ONLY public.team
    ADD CONSTRAINT team_pkey PRIMARY KEY (teamid);

CREATE INDEX ix_additive_7 ON public.additive USING btree (channelid);

CREATE INDEX ix_admin_11 ON public.admin USING btree (adminname);

CREATE INDEX ix_adminteamr_13 ON public.adminteamr USING btree (adminid);

CREATE INDEX ix_adminteamr_14 ON public.adminteamr USING btree (teamid);

CREATE INDEX ix_article_2 ON public.article USING btree (channelid, isrelease);

CREATE INDEX ix_article_3 ON public.article USING btree (addtime);

CREATE INDEX ix_article_4 ON public.article USING btree (publictime);

CREATE INDEX ix_article_5 ON public.article USING btree (articlepath);

CREATE INDEX ix_article_6 ON public.article USING btree (channelid, articleid);

CREATE INDEX ix_channel_1 ON public.channel USING btree (parentid);

CREATE INDEX ix_channeladminr_15 ON public.channeladminr USING btree (adminid);

CREATE INDEX ix_channeladminr_16 ON public.channeladminr USING btree (channelid);

CREATE INDEX ix_channelteamr_17 ON public.channelteamr USING btree (teamid);

CREATE INDEX ix_channelteamr_18 ON public.channelteamr USING btree (channelid);

CREATE INDEX ix_conditionguest_22 ON public.conditionguest USING btree (cmasterid);

CREATE INDEX ix_conditionmaster_21 ON public.conditionmaster USING btree (cmastername);

CREATE INDEX ix_customfield_8 ON public.customfield USING btree (channelid);

CREATE INDEX ix_fieldcontent_10 ON public.fieldcontent USING btree (fieldid);

CREATE INDEX ix_fieldcontent_9 ON public.fieldcontent USING btree (articleid);

CREATE INDEX ix_ftplist_24 ON public.ftplist USING btree (ftpid);

CREATE INDEX ix_log_19 ON public.log USING btree (logtime);

CREATE INDEX ix_message_20 ON public.message USING btree (messageholdid);

CREATE INDEX ix_picklist_23 ON public.picklist USING btree (channelid);

CREATE INDEX ix_synchroinfo_26 ON public.synchroinfo USING btree (articleid);

CREATE INDEX ix_synchroinfo_27 ON public.synchroinfo USING btree (channelid);

CREATE INDEX ix_synchroinfo_28 ON public.synchroinfo USING btree (synchrotime);

CREATE INDEX ix_synchrolist_25 ON public.synchrolist USING btree (ftpid);

CREATE INDEX ix_team_12 ON public.team USING btree (teamname);

