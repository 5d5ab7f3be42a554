-- System objects of a PostgreSQL project database: exactly what the schema
-- upgrade (qnupgrade) leaves in an empty project, in its column order. Run in
-- the project's schema (the session's search path); every statement may run
-- again without harm. A table added later goes in through an upgrade step
-- first, and here in the shape that step gives it.
--   psql -v ON_ERROR_STOP=1 -f scripts/schema/postgres.sql

-- ---- connection numbers and record ids (TDBManager) ----------------------
-- One row per connection number; lastnumber is the next running number of
-- the record ids made under that number.
CREATE TABLE IF NOT EXISTS connectinfo (
  connectno integer NOT NULL PRIMARY KEY,
  lastnumber bigint NOT NULL DEFAULT 0,
  lastupdated timestamp,
  active char(1)
);

-- Hands each session its connection number; wraps after 9999.
CREATE SEQUENCE IF NOT EXISTS connectnoseq MINVALUE 1 MAXVALUE 9999 CYCLE;

-- ---- running document numbers (TStoreData) -------------------------------
-- The numbering rows of the transaction types, one per type, field and
-- prefix; every save reads the rows of its type. A dynamic prefix makes its
-- row on first use: the key refuses a second one made at the same time.
CREATE TABLE IF NOT EXISTS sequence (
  sequenceid bigint,
  transtype varchar(20) NOT NULL,
  fieldname varchar(30) NOT NULL,
  prefix varchar(30) NOT NULL DEFAULT '',
  prefixfield varchar(30),
  activesequence varchar(1),
  description varchar(50),
  lastno bigint,
  noofdigits integer,
  PRIMARY KEY (transtype, fieldname, prefix),
  -- What the upgrade adds over the rows of older projects (the key above
  -- already holds it here).
  CONSTRAINT seq_unique UNIQUE (transtype, fieldname, prefix, prefixfield)
);

-- ---- application properties (TDBManager, settings load) -------------------
-- Row "app" holds the application properties, spread over rows by blobno;
-- every row of a name repeats the other columns of its row 1.
CREATE TABLE IF NOT EXISTS qnprops (
  name varchar(15) NOT NULL,
  caption varchar(50),
  props text,
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  maxlogintry numeric(2),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  PRIMARY KEY (name, blobno)
);

-- ---- constraint messages and the error table (TDBManager) ------------------
-- The message shown for a violated constraint or unique index, looked up by
-- the lower-cased constraint name.
CREATE TABLE IF NOT EXISTS qnconstraints (
  constraint_name varchar(60) NOT NULL PRIMARY KEY,
  msg varchar(250)
);

-- Rows are inserted without a column list: keep the column order.
CREATE TABLE IF NOT EXISTS qnerrorlog (
  username varchar(15) NOT NULL,
  eventdate timestamp NOT NULL,
  sname varchar(15),
  actname varchar(15),
  errormsg varchar(250),
  PRIMARY KEY (username, eventdate)
);


-- ---- structure tables (TQnProvider) -----------------------------------------
-- One table per kind of structure, named after the kind. A structure is the
-- rows of one name (list views: name and user name) numbered by blobno; its
-- props are joined in blobno order, and every row repeats the other columns
-- of its row 1. Only "tstructs" keeps its props compressed, in a binary
-- column; the other kinds keep the document text.

CREATE TABLE IF NOT EXISTS tstructs (
  name varchar(15) NOT NULL,
  caption varchar(50),
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  workflow varchar(1),
  -- Made text by the first release, replaced by the product-id conversion.
  props bytea,
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  PRIMARY KEY (name, blobno)
);

-- The product-id conversion's copy of "tstructs" as the first release made
-- it, props still text: the way back restores it. Every conversion makes
-- it anew, a new project's without a row.
CREATE TABLE IF NOT EXISTS tmp_tstructs (
  name varchar(15),
  caption varchar(50),
  props text,
  blobno numeric(3),
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  workflow varchar(1)
);

CREATE TABLE IF NOT EXISTS iviews (
  name varchar(15) NOT NULL,
  caption varchar(50),
  props text,
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  PRIMARY KEY (name, blobno)
);

-- List views are stored per user. The columns stand in the order the
-- upgrade gives them: the stamps and transid came with a later release.
CREATE TABLE IF NOT EXISTS lviews (
  name varchar(15) NOT NULL,
  caption varchar(50),
  username varchar(30) NOT NULL,
  props text,
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  transid varchar(5),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  PRIMARY KEY (name, username, blobno)
);

-- The pictures the definitions name, one row each (a large one over rows
-- by blobno); imgcount is the number of references the upgrade counted.
CREATE TABLE IF NOT EXISTS images (
  name varchar(50) NOT NULL,
  blobno numeric(3) NOT NULL,
  updatedon varchar(50),
  imgcount numeric(3),
  img bytea,
  PRIMARY KEY (name, blobno)
);

-- The tree views and the nodes they open.
CREATE TABLE IF NOT EXISTS zyvtreeviews (
  vname varchar(50),
  viewname varchar(50),
  treename varchar(50),
  applyon varchar(1),
  img varchar(75),
  type varchar(1)
);

CREATE TABLE IF NOT EXISTS zyvtreeviewdetails (
  viewname varchar(50),
  tstruct_node varchar(50),
  treename varchar(50),
  iviewname varchar(50),
  img varchar(75),
  type varchar(1)
);

-- The dependencies between the fields of a structure: rtype "md" master
-- detail, "ex" expression, "vx" validation, "sp" SQL parameter, "fl" fill.
CREATE TABLE IF NOT EXISTS qnrelations (
  mstruct varchar(5),
  dstruct varchar(5),
  mfield varchar(50),
  dfield varchar(50),
  skey varchar(1),
  rtype varchar(2)
);

-- The contents of each menu page: "i" iview, "t" structure, "r" tree.
CREATE TABLE IF NOT EXISTS qnpagedetail (
  name varchar(15),
  sname varchar(15),
  stype varchar(1)
);

-- Captions of the components of PDF layouts per language.
CREATE TABLE IF NOT EXISTS qnpdflanguage (
  lngname varchar(25) NOT NULL,
  sname varchar(15) NOT NULL,
  fontname varchar(30),
  fontsize numeric(3),
  compname varchar(30) NOT NULL,
  compcaption varchar(100),
  comphint varchar(1),
  PRIMARY KEY (sname, lngname, compname)
);

-- Calendar entries.
CREATE TABLE IF NOT EXISTS zyvcal (
  zyvcalid numeric(38),
  gelmardoc char(1),
  approval numeric(38),
  approvalstatus char(1),
  maxapproved numeric(2),
  cancel char(1),
  sourceid numeric(38),
  mapname varchar(20),
  stdate timestamp,
  sttime varchar(10),
  enddate timestamp,
  endtime varchar(10),
  task varchar(80),
  recordid numeric(15),
  active varchar(10),
  status varchar(20),
  inv varchar(20),
  transid varchar(5),
  unameid numeric(15),
  pagename varchar(30)
);

CREATE TABLE IF NOT EXISTS qnpages (
  name varchar(15) NOT NULL,
  caption varchar(50),
  props text,
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  img varchar(50),
  visible char(1),
  type char(1),
  parent varchar(15),
  ordno numeric(3),
  levelno numeric(3),
  category varchar(30),
  pagetype varchar(15),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  intview varchar(1),
  PRIMARY KEY (name, blobno)
);

CREATE TABLE IF NOT EXISTS printprops (
  name varchar(25) NOT NULL,
  caption varchar(25),
  blobno numeric(3) NOT NULL,
  props text,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  PRIMARY KEY (name, blobno)
);

-- PDF layouts, spread over rows by blobno; without a key, as the upgrade
-- makes the table.
CREATE TABLE IF NOT EXISTS pdfprops (
  name varchar(50),
  caption varchar(50),
  blobno numeric(2),
  props text,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  transid varchar(5),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25)
);

CREATE TABLE IF NOT EXISTS qnscheduler (
  name varchar(15) NOT NULL,
  caption varchar(50),
  props text,
  blobno numeric(3) NOT NULL,
  updusername varchar(25),
  mwd numeric(1),
  dys varchar(100),
  schedule varchar(15),
  time varchar(15),
  updatedon varchar(25),
  readonly varchar(1),
  PRIMARY KEY (name, blobno)
);

-- Graph settings and the columns a graph draws.
CREATE TABLE IF NOT EXISTS qngraphsetting (
  name varchar(15),
  graphstyle numeric(1),
  barstyle varchar(255),
  barposition numeric(1),
  bottomaxis numeric(4),
  leftaxis numeric(4),
  rotation numeric(4),
  dvalue numeric(4),
  xlabelangle numeric(4),
  horizontallines numeric(1),
  verticallines numeric(1),
  showlegend numeric(1),
  view3d numeric(1),
  marks numeric(1),
  legendposition numeric(1),
  legendvalues numeric(1),
  markstyle numeric(1),
  piecircled numeric(1),
  piepattern numeric(1),
  formheight numeric(6),
  formwidth numeric(6),
  formtop numeric(6),
  formleft numeric(6),
  xaxisfsize numeric(4),
  xaxisfname varchar(100),
  xaxisfbold numeric(1),
  xaxisfitallic numeric(1),
  xaxisfunderline numeric(1),
  xaxisfst numeric(1),
  xaxisfcolor varchar(100),
  xcaptionfsize numeric(4),
  xcaptionfname varchar(100),
  xcaptionfbold numeric(1),
  xcaptionfitallic numeric(1),
  xcaptionfunderline numeric(1),
  xcaptionfst numeric(1),
  xcaptionfcolor varchar(100),
  yaxisfsize numeric(4),
  yaxisfname varchar(100),
  yaxisfbold numeric(1),
  yaxisfitallic numeric(1),
  yaxisfunderline numeric(1),
  yaxisfst numeric(1),
  yaxisfcolor varchar(100),
  ycaptionfsize numeric(4),
  ycaptionfname varchar(100),
  ycaptionfbold numeric(1),
  ycaptionfitallic numeric(1),
  ycaptionfunderline numeric(1),
  ycaptionfst numeric(1),
  ycaptionfcolor varchar(100),
  titlefsize numeric(4),
  titlefname varchar(100),
  titlefbold numeric(1),
  titlefitallic numeric(1),
  titlefunderline numeric(1),
  titlefst numeric(1),
  titlefcolor varchar(100),
  legendfsize numeric(4),
  legendfname varchar(100),
  legendfbold numeric(1),
  legendfitallic numeric(1),
  legendfunderline numeric(1),
  legendfst numeric(1),
  legendfcolor varchar(100),
  barcolor varchar(100),
  linecolor varchar(100),
  areacolor varchar(100),
  xcaption varchar(100),
  ycaption varchar(100),
  title varchar(100),
  legenddrawing numeric(1),
  legendtextstyle numeric(1),
  horizlinewidth numeric(3),
  horizlinecolor varchar(25),
  hlinestyle numeric(1),
  vertlinewidth numeric(3),
  vertlinecolor varchar(25),
  vlinestyle numeric(1),
  pierotationspeed numeric(5),
  invertyaxis numeric(1),
  invertxaxis numeric(1),
  showtoolbar numeric(1),
  showsettingbar numeric(1),
  formborderstyle numeric(1)
);

CREATE TABLE IF NOT EXISTS qngraphcols (
  name varchar(15),
  xaxiscolumn varchar(25),
  yaxiscolumn varchar(25),
  groupbycolumn varchar(25),
  filtercolumn varchar(25)
);

-- Images placed on PDF layouts.
CREATE TABLE IF NOT EXISTS pdfimage (
  name varchar(50),
  pdfname varchar(50),
  img bytea,
  blobno numeric(3)
);

-- Saved custom views, spread over rows by blobno.
CREATE TABLE IF NOT EXISTS qncustomviews (
  name varchar(25) NOT NULL,
  caption varchar(25),
  props text,
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  PRIMARY KEY (name, blobno)
);


-- Print templates, spread over rows by blobno like props.

CREATE TABLE IF NOT EXISTS prints (
  name varchar(25) NOT NULL,
  caption varchar(25),
  sname varchar(15),
  template bytea,
  printdoctype varchar(1),
  blobno numeric(10) NOT NULL,
  PRIMARY KEY (name, blobno)
);

-- ---- end of the structure tables ---------------------------------------------

-- ---- role grants and record locks (TQnProvider) -----------------------------
-- One grant per role and structure; stype is the kind letter ("t" tstructs,
-- "i" iviews, "l" lviews, "p" every other kind). props is the role's access
-- document, spread over rows by blobno like the props of a structure;
-- updatedon is the server time of the last write, actflag the grant's flag.
CREATE TABLE IF NOT EXISTS qnuseraccess (
  rname varchar(30) NOT NULL,
  sname varchar(30) NOT NULL,
  stype varchar(1) NOT NULL,
  props text,
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  actflag varchar(1),
  PRIMARY KEY (rname, sname, stype, blobno)
);

-- One row per record a session holds; rows are only inserted and deleted,
-- and nothing relies on a key.
CREATE TABLE IF NOT EXISTS qntranscontrol (
  username varchar(50),
  sessionid varchar(50),
  transid varchar(15),
  recordid numeric(20),
  loadedon timestamp
);
-- ---- end of role grants and record locks -------------------------------------

-- ---- print lookups, mail settings and captions (TQnProvider) ---------------
-- Report-component forms of a transaction: caption is the form's name
-- without extension, output its output kind ("pdf", "msword", ...) or empty,
-- efont "T" when the output embeds its fonts.
CREATE TABLE IF NOT EXISTS qnfastlink (
  transid varchar(15),
  caption varchar(50),
  output varchar(50),
  efont varchar(1)
);

-- Report-component templates, one per form name: one compressed part
-- (blobno 1), or parts 1 to n that joined in blobno order give the file.
CREATE TABLE IF NOT EXISTS zudivivozurar (
  caption varchar(50) NOT NULL,
  design bytea,
  blobno numeric(3) NOT NULL DEFAULT 1,
  PRIMARY KEY (caption, blobno)
);

-- One row per component caption of a structure in one display language.
CREATE TABLE IF NOT EXISTS qnlanguage (
  sname varchar(15),
  dispname varchar(30),
  compname varchar(50),
  compcaption varchar(250),
  comphint varchar(250),
  fontname varchar(50),
  fontsize numeric(3)
);

-- The users of the project: the mail sender takes a user's address from
-- here; the rights flags, the password (the text the other programs of the
-- platform log in against), the login count and the workflow columns.
-- No key: user administration matches names case-blind before it adds one.
CREATE TABLE IF NOT EXISTS qnusers (
  username varchar(30),
  password varchar(50),
  usergroup varchar(30),
  build char(1),
  email varchar(50),
  manage varchar(1),
  groupno numeric(3),
  reportingto varchar(30),
  pageaccess varchar(250),
  workflow varchar(1),
  isfirsttime varchar(1),
  webskin varchar(25),
  send varchar(1),
  actflag varchar(1),
  importstruct varchar(1),
  logintry numeric(2),
  language_access varchar(1),
  language varchar(25),
  exportstruct varchar(1),
  qundormanager varchar(1),
  pwd varchar(1),
  accesscode varchar(25),
  tools varchar(1),
  pwdexpdays numeric(5),
  roletype varchar(30)
);
-- Attachment tables (transaction id + "attach": recordid, recid, filename,
-- template, blobno) and image tables are made per transaction type by the
-- schema upgrade, not here.
-- ---- end of print lookups, mail settings and captions ------------------------

-- ---- user groups (TDoCoreAction) -------------------------------------------
-- One row per group a user belongs to; a run joins the groups of its user.
-- No key: a user may hold one group twice, for two periods.
CREATE TABLE IF NOT EXISTS qnuserlevelgroups (
  username varchar(30),
  usergroup varchar(30)
);
-- ---- end of user groups -------------------------------------------------------

-- ---- internal messages (TDoCoreAction) ---------------------------------------
-- A user's message table is "msgs" followed by the user's groupno; the
-- users of a group are the rows with that usergroup. The rows of one send
-- share msgtime and msgno. The upgrade makes the table of group 2; the
-- tables of other groups are the site's own.
CREATE TABLE IF NOT EXISTS msgs2 (
  msgtime timestamp,
  msg text,
  msgfrom varchar(30),
  msgto varchar(30),
  sname varchar(16),
  recordid numeric(16),
  msgno numeric(10)
);
-- ---- end of internal messages -------------------------------------------------

-- ---- workflows (TWorkflow, TWorkflowRuntime) ----------------------------------
-- Workflow definitions: name is "WK" + wno; props holds the levels document,
-- spread over rows by blobno (a new row is row 1).
CREATE TABLE IF NOT EXISTS qnworkflow (
  name varchar(10) NOT NULL,
  caption varchar(25),
  rname varchar(15),
  props text,
  blobno numeric(3) NOT NULL DEFAULT 1,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  wno numeric(4),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25),
  PRIMARY KEY (name, blobno)
);

-- Workflows attached to a transaction type: one row per (transid, wkid), or
-- one multi-condition row per transid alone (wkid empty) whose wf_condition
-- holds the condition document spread over rows by blobno. Hence no key.
CREATE TABLE IF NOT EXISTS qnattachworkflow (
  wkid varchar(15),
  transid varchar(5),
  condition text,
  condtext text,
  blobno numeric(3) DEFAULT 1,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  wf_condition text,
  wf_cancel varchar(1),
  wf_edit varchar(1),
  subtype varchar(50)
);

-- One row per user who must act on a record; status 1 open, 0 closed, 2
-- cancelled. Identity fields add columns of their own.
CREATE TABLE IF NOT EXISTS qntasks (
  fromwhom varchar(30),
  towhom varchar(30),
  sname varchar(10),
  recordid numeric(16),
  status numeric(2),
  upddatetime varchar(30),
  message text,
  dueby timestamp,
  app_level numeric(3),
  reportingto varchar(30),
  dueact numeric(1)
);

-- Job table of "bulkapprove": one workflow action on one record for the
-- user it is pending with; status 0 pending, 1 done, 2 failed (message in
-- remarks).
CREATE TABLE IF NOT EXISTS Zyv_BulkApproval (
  sname varchar(10),
  recordid numeric(16),
  ActNo numeric(2),
  PendingWith varchar(30),
  app_level numeric(3),
  status numeric(2) default 0,
  remarks text
);

-- Job table of "repostgenmap": the generated-document maps of one source
-- record to post again (genmapname: comma-separated names, empty for all);
-- status 0 pending, 1 done, 2 failed (message in errormsg).
CREATE TABLE IF NOT EXISTS repostgenmap (
  transid varchar(10),
  recordid numeric(16),
  genmapname varchar(250),
  status numeric(2) default 0,
  errormsg text
);

-- The print-job queue of "zyv_print": record-print rows (transid,
-- recordid) or named jobs of "qnprintjobs"; status "InQueue",
-- "InProgress", "Completed" or "Error-" and the first 24 characters of the
-- message; enddatetime only for named jobs.
CREATE TABLE IF NOT EXISTS QnPrinting (
  transid varchar(15),
  recordid numeric(20),
  filename varchar(250),
  printfilename varchar(250),
  source varchar(1),
  filepath varchar(500),
  status varchar(30),
  enddatetime timestamp,
  jobname varchar(50),
  jobid varchar(50),
  paramsnamevalue varchar(2000)
);

-- Named print jobs: the iview whose report SQL lists the documents and the
-- print form they are printed with.
CREATE TABLE IF NOT EXISTS qnprintjobs (
  jobname varchar(50) NOT NULL PRIMARY KEY,
  iviewname varchar(50),
  printfilename varchar(250)
);

-- Job table of "bulkemail": one mail per row, optionally of a record
-- (transid, recordid) or an iview; status 0 pending, 1 sent, 2 failed
-- (message in ERRORMESSAGE), senton the server's time of the outcome.
CREATE TABLE IF NOT EXISTS zyv_mailjobs (
  jobid varchar(30) NOT NULL PRIMARY KEY,
  status numeric(1) default 0,
  transid varchar(15),
  recordid numeric(20),
  iviewname varchar(50),
  iviewparams varchar(2000),
  mailfrom varchar(30),
  mailto varchar(1000),
  mailcc varchar(1000),
  subject varchar(250),
  body text,
  attachments varchar(1000),
  ERRORMESSAGE varchar(1000),
  senton timestamp
);

-- Job table of "htmlreport": one iview page per row (filepath: the page
-- to write, empty for the iview's caption + ".html"; iviewparams as the
-- mail jobs write them); status 0 pending, 1 done, 2 failed (message in
-- ERRORMESSAGE), senton the server's time of the outcome.
CREATE TABLE IF NOT EXISTS ZYV_ReportJobs (
  jobid varchar(30) NOT NULL PRIMARY KEY,
  iviewname varchar(50),
  filepath varchar(500),
  iviewparams varchar(2000),
  status numeric(1) default 0,
  ERRORMESSAGE varchar(250),
  senton timestamp
);

-- Standing delegations; a null todate is open-ended.
CREATE TABLE IF NOT EXISTS qndelegateusers (
  fromuser varchar(50),
  touser varchar(50),
  fromdate timestamp,
  todate timestamp
);

-- Tasks of single records handed to a delegate.
CREATE TABLE IF NOT EXISTS qndelegatedtasks (
  fromuser varchar(30),
  sname varchar(5),
  recordid numeric(16),
  delegated varchar(1),
  del_user varchar(30),
  finalapprove varchar(1),
  uroles varchar(100)
);

-- User groups (roles) with their responsibilities.
CREATE TABLE IF NOT EXISTS qnusergroups (
  groupno numeric(7),
  groupname varchar(30),
  userroles varchar(250),
  roletype varchar(30),
  actflag varchar(1)
);

-- The dates between which a group membership counts (null: open-ended).
ALTER TABLE qnuserlevelgroups ADD COLUMN IF NOT EXISTS startdate timestamp;
ALTER TABLE qnuserlevelgroups ADD COLUMN IF NOT EXISTS enddate timestamp;
-- ---- end of workflows -----------------------------------------------------------

-- ---- users, groups and passwords (user administration) ----------------------
-- At most one row per user (matched case-blind); prevpwds is the list of
-- earlier passwords, oldest first, joined by ",".
CREATE TABLE IF NOT EXISTS qnuserspwdpolicy (
  username varchar(30),
  pwdchange varchar(1),
  pwdchangedate timestamp,
  prevpwds varchar(1000)
);
-- ---- end of users, groups and passwords ---------------------------------------

-- ---- mailbox and user profiles (user administration) ------------------------
-- One row per message and recipient; the rows of a message sent to several
-- users share groupid (0 for one recipient) and its first row holds the whole
-- list in towhoms. upddatetime is the sending time as "dd/mm/yyyy hh:nn:ss".
-- The archive keeps the same columns in the same order: rows move there with
-- "insert ... select *".
CREATE TABLE IF NOT EXISTS qnmessage (
  msgid numeric(15),
  groupid numeric(15),
  fromwhom varchar(30),
  towhom varchar(30),
  fromstatus numeric(2),
  tostatus numeric(2),
  upddatetime varchar(30),
  readstatus numeric(2),
  message varchar(4000),
  towhoms varchar(3000)
);
CREATE TABLE IF NOT EXISTS qnmessage_archive (
  msgid numeric(15),
  groupid numeric(15),
  fromwhom varchar(30),
  towhom varchar(30),
  fromstatus numeric(2),
  tostatus numeric(2),
  upddatetime varchar(30),
  readstatus numeric(2),
  message varchar(4000),
  towhoms varchar(3000)
);
-- A user's profile document and picture, spread over rows by blobno.
CREATE TABLE IF NOT EXISTS qnuserprofile (
  username varchar(50),
  userprofile text,
  blobno numeric(3)
);
CREATE TABLE IF NOT EXISTS qnuserprofileimage (
  username varchar(50),
  userimage bytea,
  blobno numeric(3)
);
-- ---- end of mailbox and user profiles ------------------------------------------
-- Column definitions of print documents: the group column, the no-repeat
-- columns and the print instruction of a document table. Upper case, as the
-- print document names it (the name is case-sensitive on MariaDB).
CREATE TABLE IF NOT EXISTS DOCCOLDEF (
  DOCTABLEID numeric(10),
  COLUMNNAME varchar(100),
  COLLATETYPE varchar(50)
);

-- ---- schema upgrade tables (TupdateMgr) ---------------------------------------
-- The tables the upgrade's steps make and finish themselves, as a fresh
-- upgrade leaves them (tests/upgrade compares the two). Tables a later
-- upgrade step still changes are not here yet.
-- Where and how a project is published. FTP_PWD and DB_PWD are stored
-- enciphered by whatever writes them.
CREATE TABLE IF NOT EXISTS publishprops (
  servername varchar(50),
  serverpath varchar(300),
  ftp_path varchar(300),
  ftp_port varchar(10),
  ftp_username varchar(300),
  ftp_pwd varchar(300),
  db_type varchar(10),
  db_host varchar(100),
  db_username varchar(300),
  db_pwd varchar(300),
  ftp_dir varchar(500)
);
-- Saved sizes of forms, fill grids and pop-up grids.
CREATE TABLE IF NOT EXISTS formsize (
  username varchar(30) NOT NULL,
  formname varchar(16) NOT NULL,
  tlhw varchar(25),
  PRIMARY KEY (username, formname)
);
CREATE TABLE IF NOT EXISTS fillgriddef (
  transid varchar(5),
  fg_name varchar(50),
  formsize varchar(30),
  colsize varchar(150)
);
CREATE TABLE IF NOT EXISTS popupsizes (
  name varchar(5),
  tlhw varchar(25)
);
-- The values of multi-select parameters, one table per type.
CREATE TABLE IF NOT EXISTS zyvselectionc (
  selection varchar(25)
);
CREATE TABLE IF NOT EXISTS zyvselectionn (
  selection numeric(5)
);
CREATE TABLE IF NOT EXISTS zyvselectiond (
  selection timestamp
);
-- Print parameters, structure locks and structure changes.
CREATE TABLE IF NOT EXISTS printprms (
  iview varchar(30) NOT NULL PRIMARY KEY,
  prms varchar(250)
);
CREATE TABLE IF NOT EXISTS structlock (
  sname varchar(20) NOT NULL,
  cno varchar(4),
  lockedon varchar(25),
  PRIMARY KEY (sname)
);
CREATE TABLE IF NOT EXISTS structchanges (
  transid varchar(5),
  username varchar(30),
  changedon timestamp,
  sqltext varchar(3000)
);
-- Sites and the packets received from them.
CREATE TABLE IF NOT EXISTS qnsites (
  sitename varchar(100),
  siteno numeric(3)
);
CREATE TABLE IF NOT EXISTS recvpkts (
  pktdate varchar(30),
  fromsite numeric(5),
  recdon varchar(30),
  transid varchar(5),
  pktid varchar(50),
  recordid numeric(15),
  status varchar(300),
  smode varchar(1)
);
-- Service calls, in the shape a project made fresh reaches: its first
-- shape with the later columns added (no session or structure columns).
CREATE TABLE IF NOT EXISTS qundorlog (
  username varchar(50),
  calledon timestamp,
  servicename varchar(100),
  recordid numeric(15),
  timetaken numeric(10),
  serviceresult varchar(200),
  dbtimetaken numeric(10)
);
-- Logins.
CREATE TABLE IF NOT EXISTS qnaudit (
  sessionid varchar(30) NOT NULL,
  username varchar(50),
  logintime timestamp,
  status varchar(20),
  reason varchar(150),
  ip varchar(20),
  other varchar(200),
  logouttime timestamp,
  nologout varchar(1),
  PRIMARY KEY (sessionid)
);
CREATE TABLE IF NOT EXISTS qnlangsource (
  langname varchar(15),
  fontcharset varchar(25),
  fontname varchar(25),
  fontsize numeric(10)
);
-- Files received by the data exchange, numbered as they come.
CREATE TABLE IF NOT EXISTS inbound (
  inboundid integer GENERATED BY DEFAULT AS IDENTITY NOT NULL UNIQUE,
  filename varchar(100),
  recdon varchar(30),
  transid varchar(5),
  instatus varchar(250)
);
CREATE TABLE IF NOT EXISTS msgservice (
  username varchar(25),
  servno varchar(15),
  ipaddress varchar(15)
);
-- The relational copy of the structure definitions (TstructInTable): one
-- row per field, frame, pop frame, master-detail map, generated-document
-- map and its fields, fill grid and its field pairs; no keys.
CREATE TABLE IF NOT EXISTS zyvflds (
  tstruct varchar(5),
  itype varchar(50),
  fname varchar(50),
  caption varchar(100),
  datatype varchar(50),
  datawidth numeric(5,0),
  flddecimal numeric(2,0),
  modeofentry varchar(50),
  expression varchar(1000),
  valexpr varchar(1000),
  srctf varchar(100),
  purpose varchar(500),
  fldsql text,
  srcfld varchar(50),
  hidden varchar(1),
  readonly varchar(1),
  savevalue varchar(1),
  dcname varchar(5),
  ordno numeric(4,0),
  customdatatype varchar(50),
  stype varchar(1)
);
CREATE TABLE IF NOT EXISTS zyvdc (
  tstruct varchar(5),
  dname varchar(10),
  caption varchar(100),
  tablename varchar(50),
  asgrid varchar(1),
  allowchange varchar(1),
  allowempty varchar(1),
  popup varchar(1),
  dcno numeric(2,0)
);
CREATE TABLE IF NOT EXISTS zyvmdmaps (
  tstruct varchar(5),
  mname varchar(10),
  caption varchar(100),
  extended varchar(1),
  mastrans varchar(50),
  masfld varchar(50),
  detfld varchar(50),
  msrcfld varchar(50),
  dtlsrcfld varchar(50),
  mastable varchar(50),
  updatetype varchar(10),
  ctrlfield varchar(50),
  mdappend varchar(1),
  initondel varchar(1),
  maptext text,
  purpose text,
  onapprove varchar(1),
  onreject varchar(1)
);
CREATE TABLE IF NOT EXISTS zyvfillgrid (
  tstruct varchar(5),
  fgname varchar(50),
  caption varchar(100),
  fgsql text,
  fromiview varchar(1),
  tardc varchar(5),
  multiselect varchar(1),
  autoshow varchar(1),
  srcdc varchar(5),
  validat varchar(1),
  exeonsave varchar(1),
  firmbind varchar(1),
  selecton varchar(15),
  footer varchar(200),
  valexpr varchar(200),
  addrows varchar(30),
  purpose text
);
CREATE TABLE IF NOT EXISTS zyvfgdtl (
  tstruct varchar(5),
  fgname varchar(50),
  srcfld varchar(50),
  tarfld varchar(50),
  caption varchar(50)
);
CREATE TABLE IF NOT EXISTS zyvgenmaps (
  tstruct varchar(5),
  gname varchar(20),
  caption varchar(100),
  targettstr varchar(30),
  basedondc varchar(5),
  ctrlfldname varchar(50),
  active varchar(1),
  zyvschema varchar(50),
  onpost text,
  purpose text,
  onapprove varchar(1),
  onreject varchar(1)
);
CREATE TABLE IF NOT EXISTS zyvgenmapdtl (
  tstruct varchar(20),
  gname varchar(20),
  tarfld varchar(50),
  srcfld varchar(50),
  trow numeric(2,0),
  srow numeric(2,0),
  control varchar(50),
  dgroup varchar(50),
  dtype varchar(6),
  field varchar(50),
  ord numeric(2,0),
  id varchar(1)
);
-- Pop frames: flags "t" and "f", conditions and key lists of 1000.
CREATE TABLE IF NOT EXISTS zyvpopdc (
  tstruct varchar(5),
  frameno numeric(2,0),
  dcname varchar(50),
  parent varchar(50),
  parentfield varchar(50),
  heading varchar(50),
  popcond varchar(1000),
  autoshow varchar(1),
  firmbind varchar(1),
  keycols varchar(1000),
  dispfield varchar(50),
  sumformat varchar(50),
  delimiter varchar(50),
  addrow varchar(1),
  autofill text
);
-- Who is signed in, one row per session.
CREATE TABLE IF NOT EXISTS connections (
  sessionid varchar(50),
  logintime timestamp,
  username varchar(50),
  usergroup varchar(250),
  project varchar(50),
  groupno numeric(7),
  userroles varchar(250),
  appvars text,
  pageaccess varchar(250)
);

-- One row per completed upgrade.
CREATE TABLE IF NOT EXISTS qnversion (
  verno varchar(20),
  upgradedon varchar(25)
);

-- Saved search settings, per form and user.
CREATE TABLE IF NOT EXISTS searchdef (
  transid varchar(50) NOT NULL,
  username varchar(30) NOT NULL,
  props text,
  PRIMARY KEY (transid, username)
);

CREATE TABLE IF NOT EXISTS zyvtree (
  name varchar(25),
  caption varchar(25),
  props text,
  blobno numeric(10),
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  createdon varchar(25),
  importedon varchar(25),
  createdby varchar(25),
  updatedby varchar(25),
  importedby varchar(25)
);
-- The prefix a user's documents take, per type and numbered field.
CREATE TABLE IF NOT EXISTS usersequence (
  transtype varchar(5),
  fieldname varchar(20),
  uname varchar(30),
  prefix varchar(30)
);

-- The import engine's logs: one row per run, one per refused record.
CREATE TABLE IF NOT EXISTS importdatadetails (
  sessionid varchar(30),
  username varchar(50),
  calledon timestamp,
  structname varchar(6),
  recordid numeric(15),
  recordcount numeric(5),
  paramdetails varchar(250),
  filename varchar(200),
  success numeric(5),
  id numeric(30),
  mapfields varchar(250),
  infile numeric(1)
);
CREATE TABLE IF NOT EXISTS importdataexceptions (
  sessionid varchar(30),
  username varchar(50),
  calledon date,
  recordno numeric(5),
  errormsg varchar(250),
  id varchar(30)
);
-- The schema a transaction type's tables live in, where it is not the
-- project's own.
CREATE TABLE IF NOT EXISTS qnschema (
  transid varchar(5),
  tablename varchar(25),
  schemaname varchar(25)
);
-- The data exchange: its definitions per transaction type and the queue of
-- saved records waiting to go out.
CREATE TABLE IF NOT EXISTS zyvexchange (
  transid varchar(5),
  idfield varchar(30),
  wyrinout varchar(1),
  ftp varchar(200),
  formatfile text,
  extension varchar(5),
  outfolder varchar(200),
  infolder varchar(200),
  succfolder varchar(200),
  failfolder varchar(200),
  archsuccfolder varchar(200),
  archfailfolder varchar(200),
  ordno numeric(3),
  cond varchar(200)
);
CREATE TABLE IF NOT EXISTS outbound (
  outboundid integer GENERATED BY DEFAULT AS IDENTITY NOT NULL UNIQUE,
  transid varchar(5) NOT NULL,
  recordid numeric(17) NOT NULL,
  oaction varchar(1),
  username varchar(50) NOT NULL,
  modifiedon varchar(30),
  senton varchar(30),
  sap_integration_status varchar(30)
);
-- Packets of saved records for the other sites.
CREATE TABLE IF NOT EXISTS sendpkts (
  pktdate varchar(30),
  tosite numeric(5),
  transid varchar(5),
  username varchar(50),
  action varchar(1),
  totransid varchar(5),
  pktid varchar(50),
  recordid numeric(15),
  senton varchar(30),
  smode varchar(1),
  status varchar(10)
);
-- The register of the user table's identity fields.
CREATE TABLE IF NOT EXISTS qntempuserfields (
  fldname varchar(50),
  fldtype varchar(1),
  fldwidth numeric(5),
  fldordno numeric(5)
);

-- ---- end of schema upgrade tables ----------------------------------------------
