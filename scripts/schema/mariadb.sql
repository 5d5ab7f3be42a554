-- System objects of a MariaDB (or MySQL) project database that the program
-- reads but does not create. Run in the project's database; every statement
-- may run again without harm. Routines are written between DELIMITER lines.
--   mariadb DB < scripts/schema/mariadb.sql

-- ---- connection numbers and record ids (TDBManager) ----------------------
-- One row per connection number; lastnumber is the next running number of
-- the record ids made under that number.
CREATE TABLE IF NOT EXISTS connectinfo (
  connectno int NOT NULL PRIMARY KEY,
  lastnumber bigint NOT NULL DEFAULT 0,
  lastupdated datetime NULL,
  active char(1) NULL
);

-- The counters behind nextval(): the last value given out and where the
-- counter wraps back to 1.
CREATE TABLE IF NOT EXISTS qnsequences (
  seqname varchar(64) NOT NULL PRIMARY KEY,
  lastno bigint NOT NULL DEFAULT 0,
  wrapat bigint NOT NULL
);
INSERT IGNORE INTO qnsequences (seqname, lastno, wrapat) VALUES ('connectno', 0, 9999);

-- nextval('connectno') hands each session its connection number. NEXTVAL is
-- a word of MariaDB's own: the program calls this function qualified with
-- the database, DB.nextval('connectno'). The row lock of the update keeps
-- two sessions from getting the same value.
DELIMITER $$
CREATE FUNCTION IF NOT EXISTS `nextval`(seq varchar(64)) RETURNS bigint
  NOT DETERMINISTIC MODIFIES SQL DATA
BEGIN
  DECLARE v bigint DEFAULT NULL;
  UPDATE qnsequences SET lastno = IF(lastno >= wrapat, 1, lastno + 1) WHERE seqname = seq;
  SELECT lastno INTO v FROM qnsequences WHERE seqname = seq;
  RETURN v;
END$$
DELIMITER ;

-- ---- application properties (TDBManager, settings load) -------------------
-- Row "app" holds the application properties, spread over rows by blobno;
-- every row of a name repeats the other columns of its row 1.
CREATE TABLE IF NOT EXISTS qnprops (
  name varchar(15) NOT NULL,
  caption varchar(50),
  props longtext,
  blobno numeric(3) NOT NULL,
  updatedon varchar(25),
  readonly varchar(1),
  updusername varchar(25),
  createdon varchar(25),
  createdby varchar(25),
  importedon varchar(25),
  importedby varchar(25),
  updatedby varchar(25),
  maxlogintry numeric(2),
  PRIMARY KEY (name, blobno)
) CHARACTER SET utf8mb4;

-- ---- constraint messages and the error table (TDBManager) ------------------
-- The message shown for a violated constraint or unique index, looked up by
-- the lower-cased constraint name.
CREATE TABLE IF NOT EXISTS qnconstraints (
  constraint_name varchar(60) NOT NULL PRIMARY KEY,
  msg varchar(250)
) CHARACTER SET utf8mb4;

-- Rows are inserted without a column list: keep the column order.
CREATE TABLE IF NOT EXISTS qnerrorlog (
  username varchar(15) NOT NULL,
  eventdate datetime NOT NULL,
  sname varchar(15),
  actname varchar(15),
  errormsg varchar(250),
  PRIMARY KEY (username, eventdate)
) CHARACTER SET utf8mb4;

