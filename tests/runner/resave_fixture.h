#pragma once
// The structures that the tests of the form's save service save again:
//
//   "rsdoc": frame 1 "rshdr" (docno), frame 2 "rsline" (grid: item,
//            qty validated above zero, rate, amount = qty*rate),
//            frame 3 "rsfoot" (ordtotal = Total({amount}))
//   "rsnote": one frame "rsnote" (code, note)
//
// "rsline" refuses an amount above 1000 (a check constraint), so a record
// that passes validation can still be refused while it is written; a
// refused second line shows whether the first was rolled back.

#include <string>
#include <vector>

namespace resavetest {

// A saved field that may be left empty, computed from expr when one is given,
// validated by valexpr when one is given.
inline std::string Field(const std::string& name, const std::string& type, int dec = 0,
                         const std::string& expr = "", const std::string& valexpr = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>12</a4><a5>" + std::to_string(dec) + "</a5><a6>" +
         (expr.empty() ? "to be entered" : "to be calculated") + "</a6><a9>True</a9><a12>True</a12><a15>True</a15>" +
         (expr.empty() ? "" : "<a13>" + expr + "</a13>") + (valexpr.empty() ? "" : "<a14>" + valexpr + "</a14>") +
         "<a7><a22/></a7></" + name + ">";
}

inline std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6>" + (grid ? "<a17>True</a17>" : "") + "</dc" + n + ">";
}

inline std::string DocXml() {
  return "<root><header><a1>rsdoc</a1><a2>Resaved order</a2></header>" + Frame(1, "rshdr", false) +
         Field("docno", "c") + Frame(2, "rsline", true) + Field("item", "c") +
         Field("qty", "n", 2, "", "iif(qty&gt;0,{T},{ must be above zero})") + Field("rate", "n", 2) +
         Field("amount", "n", 2, "qty*rate") + Frame(3, "rsfoot", false) +
         Field("ordtotal", "n", 2, "Total({amount})") + "</root>";
}

inline std::string NoteXml() {
  return "<root><header><a1>rsnote</a1><a2>Note</a2></header>" + Frame(1, "rsnote", false) + Field("code", "c") +
         Field("note", "c") + "</root>";
}

// The tables of both structures on the kind (pg: PostgreSQL, else MariaDB).
inline std::vector<std::string> Tables(bool pg) {
  const std::string ts = pg ? "timestamp" : "datetime";
  const std::string primary = "sourceid bigint, mapname varchar(30), cancel varchar(1), cancelremarks varchar(100), "
                              "createdon " + ts + ", createdby varchar(30), modifiedon " + ts +
                              ", username varchar(30), siteno integer";
  return {
      "create table rshdr (rshdrid bigint primary key, " + primary + ", docno varchar(12))",
      "create table rsline (rslineid bigint primary key, rshdrid bigint, rslinerow integer, item varchar(12), "
      "qty numeric(12,2), rate numeric(12,2), amount numeric(12,2), constraint rsline_amount check (amount <= 1000))",
      "create table rsfoot (rsfootid bigint primary key, rshdrid bigint, ordtotal numeric(12,2))",
      "create table rsnote (rsnoteid bigint primary key, " + primary + ", code varchar(12), note varchar(20))",
  };
}

}  // namespace resavetest
