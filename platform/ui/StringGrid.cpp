#include "platform/ui/StringGrid.h"

#include <algorithm>
#include <string>

#include "platform/rtl/Exceptions.h"

TStringGrid::TStringGrid()
    : fCells(5, std::vector<std::string>(5)), fColWidths(5, 64) {}

void TStringGrid::SetColCount(int Value) {
  Value = std::max(Value, 1);
  if (Value <= fFixedCols) fFixedCols = Value - 1;
  fColWidths.resize(static_cast<size_t>(Value), fDefaultColWidth);
  for (auto& row : fCells) row.resize(static_cast<size_t>(Value));
}

void TStringGrid::SetRowCount(int Value) {
  Value = std::max(Value, 1);
  if (Value <= fFixedRows) fFixedRows = Value - 1;
  fCells.resize(static_cast<size_t>(Value), std::vector<std::string>(fColWidths.size()));
}

void TStringGrid::SetFixedCols(int Value) {
  if (Value < 0 || Value >= ColCount())
    throw Exception("Fixed column count must be less than column count");
  fFixedCols = Value;
}

void TStringGrid::SetFixedRows(int Value) {
  if (Value < 0 || Value >= RowCount())
    throw Exception("Fixed row count must be less than row count");
  fFixedRows = Value;
}

void TStringGrid::CheckCell(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount())
    throw Exception("Grid index out of range");
}

std::string& TStringGrid::Cells(int ACol, int ARow) {
  CheckCell(ACol, ARow);
  return fCells[static_cast<size_t>(ARow)][static_cast<size_t>(ACol)];
}

const std::string& TStringGrid::Cells(int ACol, int ARow) const {
  CheckCell(ACol, ARow);
  return fCells[static_cast<size_t>(ARow)][static_cast<size_t>(ACol)];
}

void TStringGrid::SetDefaultColWidth(int Value) {
  fDefaultColWidth = Value;
  std::fill(fColWidths.begin(), fColWidths.end(), Value);
}

int TStringGrid::ColWidths(int ACol) const {
  CheckCell(ACol, 0);
  return fColWidths[static_cast<size_t>(ACol)];
}

void TStringGrid::SetColWidths(int ACol, int Value) {
  CheckCell(ACol, 0);
  fColWidths[static_cast<size_t>(ACol)] = Value;
}
