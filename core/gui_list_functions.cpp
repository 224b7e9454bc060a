// core/gui_list_functions.cpp - a row's columns and the default row order of
// GUI lists.
#include "core/gui_list_functions.h"

#include "core/ordering.h"

namespace bw {

void appendListCell(std::string& row, std::string_view text) {
  const size_t start = row.size();
  row += text;
  for (size_t i = start; i < row.size(); ++i) {
    const auto c = static_cast<unsigned char>(row[i]);
    if (c < 0x20 || c == 0x7f) row[i] = ' ';
  }
}

int32_t fGuiListSort::call(const Str& label1, const Str& label2, int32_t /*data1*/, int32_t /*data2*/,
                           const box* /*dataBox1*/, const box* /*dataBox2*/) {
  return compareTextNoCase(label1.c_str(), label2.c_str());
}

}  // namespace bw
