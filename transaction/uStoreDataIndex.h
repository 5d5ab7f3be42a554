#pragma once
// The look-ups the value store keeps beside its lists. FieldList, the
// fields' DataRows, the row-change list and the record-id lines stay the
// owners of what they hold; each index here knows the state it was made
// from and is made again when that state moved behind it.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"

struct TStoreDataIndex {
  // ---- values by lower-case field name and row
  struct TRows {
    // Dense rows from 0: the first position of the row, -1 when none.
    std::vector<int> first;
    // Later positions of a dense row, and every position of a row outside
    // the dense range (deleted rows are -1), ascending.
    std::unordered_map<int, std::vector<int>> more;
  };
  std::unordered_map<std::string, TRows> byName;
  uint64_t listChanges = 0;  // FieldList.Changes() when last current
  uint64_t rowChanges = 0;   // TRowNo::Changes() when last current
  int listCount = -1;        // -1: to be made again
  void Clear();
  void Add(const std::string& lowerName, int RowNo, int pos);
  // The first position of the name and row, in list order, that accept
  // takes; -1 when none.
  template <class F>
  int First(const std::string& lowerName, int RowNo, F&& accept) const {
    const auto n = byName.find(lowerName);
    if (n == byName.end()) return -1;
    const TRows& rows = n->second;
    if (RowNo >= 0 && RowNo < static_cast<int>(rows.first.size())) {
      const int p = rows.first[static_cast<size_t>(RowNo)];
      if (p < 0) return -1;
      if (accept(p)) return p;
    }
    const auto m = rows.more.find(RowNo);
    if (m == rows.more.end()) return -1;
    for (const int p : m->second)
      if (accept(p)) return p;
    return -1;
  }

  // ---- DataRows lists seen ascending, in plain digits: how many entries
  // and the last one, so that a list that only grew is checked on its tail.
  struct TAscending {
    int count = 0;
    std::string last;
  };
  std::unordered_map<const TStringList*, TAscending> ascending;

  // ---- inserted rows of the row-change list, by frame: the line they
  // were read from and its length, which only this store's appends change.
  struct TInserted {
    int line = -1;
    size_t length = 0;
    std::set<std::string> items;
  };
  std::map<int, TInserted> inserted;

  // ---- what the last row deletion left out of the load order. The values
  // of the deleted row, marked -1 where they stood at [marked, markedEnd),
  // belong among the frame's deleted values at [frameStart, liveStart),
  // before the live rows at [liveStart, marked). Holds while the list, the
  // row numbers and the fields' DataRows are as the deletion left them.
  struct TDeletedBlock {
    bool set = false;
    int frameStart = 0, liveStart = 0, marked = 0, markedEnd = 0;
    int listCount = 0;
    uint64_t listChanges = 0, rowChanges = 0;
    // Each field's DataRows: the list, its count and its last entry.
    struct TRowsSeen {
      const TStringList* rows;
      int count;
      std::string last;
    };
    std::vector<TRowsSeen> dataRows;
  };
  TDeletedBlock deleted;

  // ---- row counts: the highest row number of each frame, and the live
  // values of each field that has DataRows, as of the list's state below.
  struct TRowCounts {
    int listCount = -1;  // -1: to be counted again
    uint64_t listChanges = 0, rowChanges = 0;
    bool maxKnown = false;
    std::map<int, int> maxRow;
    // By field: its live values and its DataRows when they were counted.
    struct TLive {
      int live = 0;
      int count = 0;
      std::string first, middle, last;
    };
    std::unordered_map<const void*, TLive> live;
  };
  TRowCounts counts;

  // ---- record-id lines: the first line of each frame and row, made from
  // the lines up to count, the last of which was lastLine.
  std::map<std::pair<int, int>, int64_t> parentIds;
  int idLines = 0;
  std::string lastIdLine;
};
