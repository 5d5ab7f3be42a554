#pragma once
// The read side of a dataset as the interface helpers walk it: from the first
// row to the end, reading fields of the current row by name. The database
// layer's dataset adapts to it, so the helpers need not know the drivers.

#include <string>

class TDataRows {
 public:
  virtual ~TDataRows() = default;
  virtual bool Active() const = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  // The text of a field of the current row; raises Exception when the dataset
  // has no field of that name.
  virtual std::string FieldText(const std::string& FieldName) const = 0;
};
