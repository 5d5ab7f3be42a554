select * from (select row_number() over (order by qty)as qnrnum, * from ( select qty from orderhdr) as qundor_SQL  ) qundor_col   where qnrnum=1  order by qnrnum
