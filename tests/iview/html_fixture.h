#pragma once
// The stored iviews of the HTML page goldens (tests/iview/golden/html/),
// as plain data: each case's definition text as it is stored under
// "iviews", the tables it reads with their rows, and the golden file's
// name. The in-process tests and the job "htmlreport" through qnrunner
// run the same cases against the same goldens.
//
// Only standard headers: the runner's tests include this too.
//
// Tables use column types both PostgreSQL and MariaDB read alike; every
// report statement orders by "n".

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace htmlfixture {

struct TTable {
  std::string name;
  std::string columns;            // "n int, city varchar(20), ..."
  std::vector<std::string> rows;  // each the text of "insert ... values (ROW)"
};

struct TCase {
  std::string golden;      // file name under tests/iview/golden/html/, without ".html"
  std::string iview;       // the stored iview's name
  std::string definition;  // the stored definition text
  std::vector<TTable> tables;
};

using TProps = std::vector<std::pair<std::string, std::string>>;

// One definition node: element name, "cat" and its properties, written
// as given (a value may hold inner XML).
inline std::string Node(const std::string& name, const std::string& cat, const TProps& props,
                        const std::string& attrs = "", const std::string& inner = "") {
  std::string s = "<" + name + " cat=\"" + cat + "\"" + attrs + ">";
  for (const auto& [k, v] : props) s += "<" + k + ">" + v + "</" + k + ">";
  return s + inner + "</" + name + ">";
}

inline std::string IviewNode(const std::string& name, const std::string& caption, const TProps& extra = {}) {
  TProps p{{"a0", name}, {"a2", caption}};
  p.insert(p.end(), extra.begin(), extra.end());
  return Node(name, "iview", p);
}

// A column of the report statement "q1": name, type letter, heading,
// width; extra properties replace or add.
inline std::string Col(const std::string& name, const std::string& type, const std::string& heading,
                       const std::string& width, const TProps& extra = {}) {
  TProps p{{"a1", "q1"}, {"a2", name}, {"a3", heading}, {"a4", type}, {"a5", "0"}, {"a17", width}};
  for (const auto& e : extra) {
    bool replaced = false;
    for (auto& x : p)
      if (x.first == e.first) {
        x.second = e.second;
        replaced = true;
      }
    if (!replaced) p.push_back(e);
  }
  return Node(name, "querycol", p);
}

inline std::string ReportSql(const std::string& text) {
  return Node("q1", "sql", {{"a1", "q1"}, {"a2", text}, {"a4", "reportsql"}});
}

// A subtotal level: break column, header and footer captions, caption
// column, order; adv is the raw inner XML of its "adv" block.
inline std::string Subtotal(const std::string& name, const std::string& column, const std::string& header,
                            const std::string& footer, const std::string& captionCol, const std::string& order,
                            const std::string& attrs = "", const std::string& adv = "") {
  return Node(name, "subtotals",
              {{"a1", column}, {"a4", header}, {"a5", footer}, {"a12", captionCol}, {"a13", order}}, attrs,
              adv.empty() ? "" : "<adv>" + adv + "</adv>");
}

inline std::string Definition(const std::string& body) { return "<root>" + body + "</root>"; }

// The golden cases, in the order the tests run them.
inline const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = [] {
    std::vector<TCase> v;

    // Data rows: fonts and tags, a colour name and a colour code, a hidden
    // column, a factor, a zero shown blank, "~" breaks, a long text wrapped
    // at the column's measured width, characters of the code page and one
    // beyond it, markup characters in values, a cell-font rule that holds
    // on the last row only (before it the colour is black). No headings b9
    // to b11.
    v.push_back(TCase{
        "rows", "hrows",
        Definition(IviewNode("hrows", "Sales rows", {{"a32", "1000"}, {"a50", "18"}}) +
                   Col("city", "c", "City", "90", {{"a9", "[Arial,10,clRed,x,true,true,true,false]"}}) +
                   Col("amount", "n", "Amount", "70",
                       {{"a5", "2"}, {"a11", "true"}, {"a16", "true"}, {"a14", "right"},
                        {"a9", "[Verdana,9,#FF0000,x,false,false,false,false]"}}) +
                   Col("code", "c", "Code", "40", {{"a21", "true"}}) +
                   Col("note", "c", "Note", "110", {{"a9", "[Arial,8,clBlack,x,false,false,false,false]"}}) +
                   Col("grade", "c", "Grade", "50",
                       {{"a22", "<f1 textstyle=\"Courier New,t,f,f,clGreen\">iif(amount &gt; 3000, {t}, {F})</f1>"}}) +
                   ReportSql("select city, amount, code, note, grade from hrows order by n")),
        {TTable{"hrows",
                "n int, city varchar(20), amount numeric(12,2), code varchar(5), note varchar(200), grade varchar(5)",
                {"1, 'Pune', 2500, 'a', 'alpha~beta', 'A'",
                 "2, '<b>&', 0, 'b', 'a long note that is wrapped at the measured width of its column', 'B'",
                 "3, 'Sé€ő', 1234567, 'c', '', 'C'"}}}});

    // The head with three headings, two of them with braced expressions
    // (the factor's words, a sum), a row separator, a heading in two lines
    // and a heading with the factor.
    v.push_back(TCase{
        "headings", "hheads",
        Definition(IviewNode("hheads", "Heads and tails",
                             {{"a10", "true"},
                              {"a50", "20"},
                              {"a32", "1000"},
                              {"b9", "North region"},
                              {"b10", "Amounts{factor}"},
                              {"b11", "Lines {1+2} &amp; more"}}) +
                   Col("city", "c", "City~name", "80") + Col("amount", "n", "Net {factor}", "60", {{"a5", "2"}}) +
                   ReportSql("select city, amount from hheads order by n")),
        {TTable{"hheads", "n int, city varchar(20), amount numeric(12,2)", {"1, 'Pune', 10.5", "2, 'Goa', 20"}}}});

    // The workflow status text without a "wkid" column.
    v.push_back(TCase{
        "appdesc", "happ",
        Definition(IviewNode("happ", "Approvals") + Col("docno", "c", "Doc", "50") +
                   Col("app_desc", "n", "Status", "60") +
                   ReportSql("select docno, app_desc from happ order by n")),
        {TTable{"happ", "n int, docno varchar(10), app_desc int", {"1, 'D1', 1", "2, 'D2', 5", "3, 'D3', 0"}}}});

    // With a "wkid" column right before it: a row without a workflow shows
    // no status.
    v.push_back(TCase{
        "appdesc_wkid", "happw",
        Definition(IviewNode("happw", "Approvals") + Col("docno", "c", "Doc", "50") +
                   Col("wkid", "c", "Workflow", "50") + Col("app_desc", "n", "Status", "60") +
                   ReportSql("select docno, wkid, app_desc from happw order by n")),
        {TTable{"happw", "n int, docno varchar(10), wkid varchar(10), app_desc int",
                {"1, 'D1', 'w1', 1", "2, 'D2', '', 1", "3, 'D3', 'w3', 2"}}}});

    // Groups: a header and a footer per region (the caption's value with a
    // markup character), the ledger lines of the level, two total columns,
    // a column after them, a grand total.
    const std::string ledger =
        "<expr>obal := 100</expr>"
        "<header><l1><city>Opening</city><amount>:obal</amount><nosuch>x</nosuch></l1></header>"
        "<footer><l1><city>Closing</city><amount>7.5</amount></l1></footer>";
    v.push_back(TCase{
        "groups", "hgroups",
        Definition(IviewNode("hgroups", "Regions", {{"a11", "true"}, {"a50", "16"}}) +
                   Col("region", "c", "Region", "70", {{"a9", "[Tahoma,9,clNavy,x,false,false,false,false]"}}) +
                   Col("city", "c", "City", "70") +
                   Col("amount", "n", "Amount", "60", {{"a5", "2"}, {"a8", "true"}, {"a10", "true"}}) +
                   Col("qty", "n", "Qty", "40", {{"a8", "true"}}) + Col("remark", "c", "Remark", "60") +
                   Subtotal("s1", "region", "{region}", "Total {region}", "region", "0", "", ledger) +
                   ReportSql("select region, city, amount, qty, remark from hgroups order by n")),
        {TTable{"hgroups", "n int, region varchar(10), city varchar(10), amount numeric(12,2), qty int, remark varchar(10)",
                {"1, 'E&W', 'Pune', 1200.5, 3, 'r1'", "2, 'E&W', 'Goa', 300, 2, '<i>'",
                 "3, 'West', 'Agra', 0, 0, ''"}}}});
    // Scripts and running figures: a running total that restarts after each
    // subtotal, a serial-number column ("zyv_sno") that keeps counting, a
    // column the iview's script hides (heading and cells), a level on
    // region the script switches off (the city level stays), and a grand
    // total.
    v.push_back(TCase{
        "scripts", "hscripts",
        Definition(IviewNode("hscripts", "Running", {{"a11", "true"}, {"a50", "16"}}) +
                   Col("region", "c", "Region", "60") + Col("city", "c", "City", "60") +
                   Col("amount", "n", "Amount", "60", {{"a5", "2"}, {"a7", "true"}, {"a8", "true"}}) +
                   Col("sno", "n", "zyv_sno", "40", {{"a7", "true"}, {"a8", "true"}}) +
                   Col("remark", "c", "Remark", "60") +
                   Subtotal("s1", "region", "{region}", "Total {region}", "region", "0") +
                   Subtotal("s2", "city", "{city}", "Total {city}", "city", "1") +
                   Node("e1", "expr",
                        {{"a2", "<l0>hidecolumn({remark})</l0><l1>activatetotal({0}, {F})</l1>"}, {"a4", "expr"}}) +
                   ReportSql("select region, city, amount, amount as sno, remark from hscripts order by n")),
        {TTable{"hscripts", "n int, region varchar(10), city varchar(10), amount numeric(12,2), remark varchar(10)",
                {"1, 'East', 'Pune', 5, 'r1'", "2, 'East', 'Goa', 7, 'r2'", "3, 'West', 'Agra', 4, 'r3'",
                 "4, 'West', 'Agra', 2, 'r4'"}}}});
    return v;
  }();
  return cases;
}

// The iview of the mail's "IVIEW AS HTML" attachment and of the
// converter's golden file (tests/iview/golden/convert/msales.htm): item,
// amount in its own font, and a column that reads the first data row's
// amount back from the grid. The statement takes the branch from the
// parameters ("branch" = "North" for the golden), and so does the first
// heading; the iview's rows are 18 high, the mail's copy of the grid 24.
inline const TCase& MailCase() {
  static const TCase c = [] {
    auto col = [](const std::string& name, const std::string& cat, const std::string& type, const TProps& more) {
      TProps p{{"a1", "q1"}, {"a2", name}, {"a3", name}, {"a4", type}, {"a5", type == "n" ? "2" : "0"}, {"a17", "80"}};
      p.insert(p.end(), more.begin(), more.end());
      return Node(name, cat, p);
    };
    return TCase{
        "msales", "msales",
        Definition(IviewNode("msales", "Branch sales", {{"a50", "18"}, {"b9", "Branch {branch}"}}) +
                   col("item", "querycol", "c", {}) +
                   col("amount", "querycol", "n", {{"a9", "[Arial,10,clRed,x,true,false,false,false]"}}) +
                   col("first", "column", "n", {{"a6", "GetRCell({amount}, 1)"}}) +
                   ReportSql("select item, amount from rsales where branch = :branch order by n")),
        {TTable{"rsales", "n int, branch varchar(10), item varchar(10), amount numeric(12,2)",
                {"1, 'North', 'Pens', 1000", "2, 'North', 'Ink', 2.5", "3, 'South', 'Caps', 7"}}}};
  }();
  return c;
}

// The case of a golden name.
inline const TCase& Case(const std::string& golden) {
  for (const auto& c : Cases())
    if (c.golden == golden) return c;
  throw std::out_of_range("no HTML page case \"" + golden + "\"");
}

}  // namespace htmlfixture
