-- The business tables of the sample project and their starting rows, for
-- PostgreSQL and MariaDB alike. Running it again starts the sample over.

-- Orders the sample actions look at.
CREATE TABLE IF NOT EXISTS sampleorders (
  orderno varchar(10) NOT NULL PRIMARY KEY,
  customer varchar(10) NOT NULL,
  amount numeric(12,2) NOT NULL,
  status varchar(10) NOT NULL
);

-- What the sample actions decided: one row per branch they took.
CREATE TABLE IF NOT EXISTS samplelog (
  actname varchar(15) NOT NULL,
  branch varchar(15) NOT NULL,
  detail varchar(200),
  figure numeric(14,2)
);

DELETE FROM samplelog;
DELETE FROM sampleorders;
INSERT INTO sampleorders (orderno, customer, amount, status) VALUES
  ('SO-1001', 'C001', 3200.00, 'open'),
  ('SO-1002', 'C001', 3000.00, 'open'),
  ('SO-1003', 'C002', 2500.00, 'open'),
  ('SO-1004', 'C002', 400.00, 'open'),
  ('SO-1005', 'C003', 900.00, 'closed');

-- Goods receipts the action "receiptload" reads from a csv file: one
-- receipt per receipt number, its lines in the grid. The timestamps are
-- nullable alike on both kinds of server.
CREATE TABLE IF NOT EXISTS samplercpt (
  samplercptid bigint NOT NULL PRIMARY KEY,
  sourceid bigint,
  mapname varchar(30),
  cancel varchar(1),
  cancelremarks varchar(100),
  createdon timestamp NULL,
  createdby varchar(30),
  modifiedon timestamp NULL,
  username varchar(30),
  siteno integer,
  rcptno varchar(8),
  supplier varchar(12)
);
CREATE TABLE IF NOT EXISTS samplercptline (
  samplercptlineid bigint NOT NULL PRIMARY KEY,
  samplercptid bigint,
  samplercptlinerow integer,
  item varchar(10),
  amount numeric(10,2)
);
-- A receipt's lines are read by its id on every load and save: without
-- this index each one reads the whole line table. The lower-cased index
-- of the receipt number, which the duplicate check reads, is PostgreSQL's
-- own (tables-postgre.sql).
CREATE INDEX IF NOT EXISTS samplercptline_rcpt ON samplercptline (samplercptid);
DELETE FROM samplercptline;
DELETE FROM samplercpt;
