#include "drive.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "mix.hpp"

namespace pairsweep::sandbox {
namespace {

enum Salt : std::uint64_t { salt_name = 1, salt_kind, salt_sha1, salt_quick_xor, salt_date, salt_age };

constexpr std::array<std::string_view, 10> folder_stems{
    "Documents", "Photos", "Music", "Projects", "Archive",
    "Camera Roll", "Taxes", "Videos", "Shared", "Old stuff",
};

void append_number(std::string& out, std::uint64_t value) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

void assign_hex(std::string& out, const std::uint8_t* bytes, std::size_t count) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out.clear();
  for (std::size_t i = 0; i < count; ++i) {
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
}

void assign_base64(std::string& out, const std::uint8_t* bytes, std::size_t count) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  for (std::size_t i = 0; i < count; i += 3) {
    const std::uint32_t b0 = bytes[i];
    const std::uint32_t b1 = i + 1 < count ? bytes[i + 1] : 0;
    const std::uint32_t b2 = i + 2 < count ? bytes[i + 2] : 0;
    const std::uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    out += alphabet[(triple >> 18) & 63];
    out += alphabet[(triple >> 12) & 63];
    out += i + 1 < count ? alphabet[(triple >> 6) & 63] : '=';
    out += i + 2 < count ? alphabet[triple & 63] : '=';
  }
}

// 20 bytes, the length of both a SHA-1 and a QuickXorHash.
std::array<std::uint8_t, 20> digest(std::uint64_t seed, std::uint64_t key, std::uint64_t salt) {
  std::array<std::uint8_t, 20> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 8 == 0) {
      const auto word = mix(seed, key, salt * 8 + i / 8);
      for (std::size_t j = 0; j < 8 && i + j < bytes.size(); ++j) {
        bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
      }
    }
  }
  return bytes;
}

// Written by hand: snprintf took most of the time of listing a page.
void assign_date(std::string& out, std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  const auto day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss hms{time - day};
  char text[] = "0000-00-00T00:00:00Z";
  auto put = [&text](std::size_t at, std::size_t width, unsigned value) {
    for (std::size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, 4, static_cast<unsigned>(static_cast<int>(ymd.year())));
  put(5, 2, static_cast<unsigned>(ymd.month()));
  put(8, 2, static_cast<unsigned>(ymd.day()));
  put(11, 2, static_cast<unsigned>(hms.hours().count()));
  put(14, 2, static_cast<unsigned>(hms.minutes().count()));
  put(17, 2, static_cast<unsigned>(hms.seconds().count()));
  out.assign(text, sizeof text - 1);
}

// Dates follow the item's position, not its content, so copies differ in age as real ones do.
void derive_dates(const Drive& drive, std::uint32_t index, ItemView& out) {
  constexpr std::int64_t start_2015 = 1420070400;
  constexpr std::uint64_t nine_years = 9ULL * 365 * 86400;
  const auto modified = start_2015 + static_cast<std::int64_t>(mix(drive.seed, index, salt_date) % nine_years);
  const auto age = static_cast<std::int64_t>(mix(drive.seed, index, salt_age) % (400ULL * 86400));
  assign_date(out.modified, modified);
  assign_date(out.created, std::max(start_2015, modified - age));
}

void derive_text(const Drive& drive, const Item& item, ItemView& out) {
  out.name.clear();
  if ((item.flags & item_folder) != 0) {
    out.name += folder_stems[mix(drive.seed, item.key, salt_name) % folder_stems.size()];
    out.name += ' ';
    append_number(out.name, item.key);
    out.mime.clear();
    out.sha1.clear();
    out.quick_xor.clear();
    return;
  }
  const auto& kind = file_kinds[mix(drive.seed, item.key, salt_kind) % file_kinds.size()];
  out.name += kind.stem;
  out.name += '_';
  append_number(out.name, item.key);
  out.name += kind.extension;
  out.mime = kind.mime;
  const auto sha1 = digest(drive.seed, item.key, salt_sha1);
  assign_hex(out.sha1, sha1.data(), sha1.size());
  const auto quick_xor = digest(drive.seed, item.key, salt_quick_xor);
  assign_base64(out.quick_xor, quick_xor.data(), quick_xor.size());
}

const std::string* explicit_id(const Drive& drive, const Item& item) {
  if ((item.flags & item_generated) != 0) return nullptr;
  const auto& id = drive.texts[item.key].id;
  return id.empty() ? nullptr : &id;
}

void assign_id(const Drive& drive, std::uint32_t index, std::string& out) {
  if (const auto* id = explicit_id(drive, drive.items[index])) {
    out = *id;
    return;
  }
  out.clear();
  for (const char c : drive.drive_id) out += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  out += '!';
  append_number(out, index);
}

}  // namespace

std::string item_id(const Drive& drive, std::uint32_t index) {
  std::string id;
  assign_id(drive, index, id);
  return id;
}

std::uint32_t find_item(const Drive& drive, std::string_view id) {
  if (const auto found = drive.explicit_ids.find(std::string(id)); found != drive.explicit_ids.end()) {
    return found->second;
  }
  const auto bang = id.rfind('!');
  if (bang == std::string_view::npos) return no_item;
  const auto digits = id.substr(bang + 1);
  std::uint32_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  const bool canonical = error == std::errc{} && end == digits.data() + digits.size() &&
                         (digits.size() == 1 || digits.front() != '0');
  if (!canonical || index >= drive.items.size() || explicit_id(drive, drive.items[index]) != nullptr) {
    return no_item;
  }
  return item_id(drive, index) == id ? index : no_item;
}

void describe(const Drive& drive, std::uint32_t index, ItemView& out) {
  const Item& item = drive.items[index];
  out.size = item.size;
  out.child_count = item.child_count;
  out.flags = item.flags;
  assign_id(drive, index, out.id);
  if ((item.flags & item_generated) != 0) {
    derive_text(drive, item, out);
    derive_dates(drive, index, out);
    return;
  }
  const ItemText& text = drive.texts[item.key];
  out.name = text.name;
  out.mime = text.mime;
  out.sha1 = text.sha1;
  out.quick_xor = text.quick_xor;
  derive_dates(drive, index, out);
  if (!text.created.empty()) out.created = text.created;
  if (!text.modified.empty()) out.modified = text.modified;
}

std::string children_path(const Drive& drive, std::uint32_t folder) {
  std::vector<std::uint32_t> chain;
  for (auto at = folder; at != 0 && at != no_item; at = drive.items[at].parent) chain.push_back(at);
  std::string path = "/drive/root:";
  ItemView view;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    describe(drive, *it, view);
    path += '/';
    path += view.name;
  }
  return path;
}

}  // namespace pairsweep::sandbox
