-- System objects of a PostgreSQL project database that the program reads
-- but does not create. Run in the project's schema (the session's search
-- path); every statement may run again without harm.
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
  createdon varchar(25),
  createdby varchar(25),
  importedon varchar(25),
  importedby varchar(25),
  updatedby varchar(25),
  maxlogintry numeric(2),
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

