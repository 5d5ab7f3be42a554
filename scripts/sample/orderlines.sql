-- What the order documents of the sample show: the customers' addresses
-- and the lines of two orders of "sampleorders", whose amounts they add up
-- to (SO-1001 3,200.00 in three lines; SO-1003 2,500.00 in forty, more
-- than one page holds). Running it again starts them over.

CREATE TABLE IF NOT EXISTS samplecustomers (
  custno varchar(10) NOT NULL PRIMARY KEY,
  custname varchar(60) NOT NULL,
  street varchar(60) NOT NULL,
  city varchar(60) NOT NULL
);

CREATE TABLE IF NOT EXISTS sampleorderlines (
  orderno varchar(10) NOT NULL,
  lineno integer NOT NULL,
  item varchar(60) NOT NULL,
  qty integer NOT NULL,
  price numeric(12,2) NOT NULL,
  PRIMARY KEY (orderno, lineno)
);

DELETE FROM samplecustomers;
INSERT INTO samplecustomers (custno, custname, street, city) VALUES
  ('C001', 'Hillside Dental Practice', '14 Harbour Road', 'Port Town PT1 4HR'),
  ('C002', 'Eastfield Primary School', '2 College Lane', 'Eastfield EF3 9QA'),
  ('C003', 'Marsh and Reed Architects', '77 Mill Street', 'Northtown NT4 2LP');

DELETE FROM sampleorderlines;
INSERT INTO sampleorderlines (orderno, lineno, item, qty, price) VALUES
  ('SO-1001', 1, 'Office chair, mesh back', 4, 450.00),
  ('SO-1001', 2, 'Desk lamp, LED', 10, 35.00),
  ('SO-1001', 3, 'Filing cabinet, four drawers', 3, 350.00),
  ('SO-1003', 1, 'Copy paper A4, box of 5 reams', 2, 24.50),
  ('SO-1003', 2, 'Ballpoint pens, blue, pack of 50', 3, 9.80),
  ('SO-1003', 3, 'Ballpoint pens, black, pack of 50', 2, 9.80),
  ('SO-1003', 4, 'Highlighters, assorted, pack of 10', 4, 6.25),
  ('SO-1003', 5, 'Lever-arch files, pack of 10', 3, 18.40),
  ('SO-1003', 6, 'Ring binders A4, pack of 10', 2, 14.60),
  ('SO-1003', 7, 'Suspension files, box of 50', 2, 27.90),
  ('SO-1003', 8, 'Stapler, full strip', 5, 8.75),
  ('SO-1003', 9, 'Staples 26/6, box of 5000', 6, 2.35),
  ('SO-1003', 10, 'Hole punch, two holes', 3, 11.20),
  ('SO-1003', 11, 'Sticky notes 76 x 76, pack of 12', 5, 7.45),
  ('SO-1003', 12, 'Envelopes C4, box of 250', 2, 21.30),
  ('SO-1003', 13, 'Envelopes DL, box of 500', 2, 16.90),
  ('SO-1003', 14, 'Printer toner, black', 4, 68.00),
  ('SO-1003', 15, 'Printer toner, cyan', 2, 74.50),
  ('SO-1003', 16, 'Printer toner, magenta', 2, 74.50),
  ('SO-1003', 17, 'Printer toner, yellow', 2, 74.50),
  ('SO-1003', 18, 'Whiteboard markers, pack of 4', 6, 5.60),
  ('SO-1003', 19, 'Whiteboard eraser', 3, 4.20),
  ('SO-1003', 20, 'Desk organiser, mesh', 4, 12.95),
  ('SO-1003', 21, 'Letter trays, set of 3', 4, 15.80),
  ('SO-1003', 22, 'Scissors 21 cm', 5, 3.90),
  ('SO-1003', 23, 'Adhesive tape 19 mm, pack of 8', 4, 6.70),
  ('SO-1003', 24, 'Tape dispenser', 3, 7.25),
  ('SO-1003', 25, 'Calculator, 12 digits', 3, 13.40),
  ('SO-1003', 26, 'Notebooks A5, pack of 5', 6, 8.60),
  ('SO-1003', 27, 'Spiral pads A4, pack of 10', 3, 12.30),
  ('SO-1003', 28, 'Index dividers A4, 1-20', 5, 3.15),
  ('SO-1003', 29, 'Laminating pouches A4, box of 100', 2, 17.80),
  ('SO-1003', 30, 'Paper clips, box of 1000', 4, 3.40),
  ('SO-1003', 31, 'Bulldog clips, box of 10', 5, 2.95),
  ('SO-1003', 32, 'Rubber bands, 500 g', 2, 6.80),
  ('SO-1003', 33, 'Correction tape, pack of 10', 2, 11.90),
  ('SO-1003', 34, 'Glue sticks, pack of 12', 3, 8.10),
  ('SO-1003', 35, 'Pencils HB, box of 12', 4, 3.60),
  ('SO-1003', 36, 'Pencil sharpener, desk', 2, 9.45),
  ('SO-1003', 37, 'Rulers 30 cm, pack of 10', 2, 5.20),
  ('SO-1003', 38, 'Document wallets, pack of 50', 2, 13.75),
  ('SO-1003', 39, 'Archive boxes, pack of 10', 3, 19.90),
  ('SO-1003', 40, 'External hard disk 2 TB', 5, 136.49);
