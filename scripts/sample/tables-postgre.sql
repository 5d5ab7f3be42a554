-- What the sample's tables have on PostgreSQL only, after tables.sql: the
-- receipt number is unique in the structure "receipt", and its duplicate
-- check compares lower(rcptno), which only an index on that expression
-- serves; without it every check reads the whole table.
CREATE INDEX IF NOT EXISTS samplercpt_rcptno_lower ON samplercpt (lower(rcptno));
