#pragma once

// Small PDF files written by hand for the tests and benchmarks that preview
// them: objects numbered from 1 (1: the catalogue), with the cross-reference
// table that a reader needs to find them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pairsweep::test {

// A stream object's text: its dictionary `entries` and `data`.
inline std::string pdf_stream(std::string_view entries, std::string_view data) {
  return "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         std::string(data) + "\nendstream";
}

// A PDF of `objects`, object n + 1 being objects[n], whose first is the catalogue.
inline std::string pdf_file(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
  }
  const std::size_t table = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string number = std::to_string(offset);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
}

}  // namespace pairsweep::test
