#include "graph_routes.hpp"

#include <algorithm>
#include <charconv>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "json_text.hpp"

namespace pairsweep::sandbox {
namespace {

constexpr std::uint32_t default_page_size = 200;
constexpr std::uint64_t content_cap = 1 << 20;

Reply item_not_found() {
  return graph_error(http::status::not_found, "itemNotFound", "The resource could not be found.");
}

std::string encode_segment(std::string_view text) {
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

// Shared by every item of one page.
struct PageContext {
  const GraphSite& site;
  std::string parent_id;
  std::string parent_path;
};

void append_item(std::string& out, const ItemView& item, const PageContext& page) {
  out += R"({"id":)";
  append_json_string(out, item.id);
  if ((item.flags & item_named) != 0) {
    out += R"(,"name":)";
    append_json_string(out, item.name);
  }
  out += R"(,"size":)";
  out += std::to_string(item.size);
  out += R"(,"createdDateTime":)";
  append_json_string(out, item.created);
  out += R"(,"lastModifiedDateTime":)";
  append_json_string(out, item.modified);
  out += R"(,"parentReference":{"driveId":)";
  append_json_string(out, page.site.drive.drive_id);
  out += R"(,"driveType":"personal","id":)";
  append_json_string(out, page.parent_id);
  out += R"(,"path":)";
  append_json_string(out, page.parent_path);
  out += '}';
  if ((item.flags & item_folder) != 0) {
    out += R"(,"folder":{"childCount":)";
    out += std::to_string(item.child_count);
    out += '}';
  }
  if ((item.flags & item_file) != 0) {
    out += R"(,"file":{)";
    const auto facet_start = out.size();
    if (!item.mime.empty()) {
      out += R"("mimeType":)";
      append_json_string(out, item.mime);
    }
    if ((item.flags & (item_sha1 | item_quick_xor)) != 0) {
      out += out.size() == facet_start ? R"("hashes":{)" : R"(,"hashes":{)";
      if ((item.flags & item_sha1) != 0) {
        out += R"("sha1Hash":)";
        append_json_string(out, item.sha1);
      }
      if ((item.flags & item_quick_xor) != 0) {
        out += (item.flags & item_sha1) != 0 ? R"(,"quickXorHash":)" : R"("quickXorHash":)";
        append_json_string(out, item.quick_xor);
      }
      out += '}';
    }
    out += R"(},"@microsoft.graph.downloadUrl":)";
    append_json_string(out, page.site.base_url + "/content/" + encode_segment(item.id));
  }
  out += '}';
}

// A non-negative count from the query; `fallback` when absent, nullopt when malformed.
std::optional<std::uint32_t> count_parameter(const RequestContext& context, std::string_view key,
                                             std::uint32_t fallback) {
  const auto text = query_value(context, key);
  if (!text) return fallback;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return value;
}

Reply faulty(const Fault& fault, Reply page) {
  switch (fault.kind) {
    case FaultKind::none:
      break;
    case FaultKind::unauthorized:
      page = graph_error(http::status::unauthorized, "InvalidAuthenticationToken", "Access token has expired.");
      break;
    case FaultKind::forbidden:
      page = graph_error(http::status::forbidden, "accessDenied", "Access denied.");
      break;
    case FaultKind::not_found:
      page = item_not_found();
      break;
    case FaultKind::server_error:
      page = graph_error(http::status::internal_server_error, "generalException", "An unspecified error occurred.");
      break;
    case FaultKind::html_body:
      page = body_reply(http::status::ok, "text/html",
                        "<!DOCTYPE html><html><head><title>Sign in</title></head>"
                        "<body>Service unavailable</body></html>");
      break;
    case FaultKind::cut_body:
      page.delivery = Delivery::cut_short;
      break;
    case FaultKind::drop_connection:
      page.delivery = Delivery::no_answer;
      break;
    case FaultKind::throttled:
      page = throttled_reply(429, fault.retry_after);
      break;
    case FaultKind::unavailable:
      page = throttled_reply(503, fault.retry_after);
      break;
  }
  page.delay = fault.delay;
  page.gate = fault.gate;
  page.gate_after_bytes = fault.gate_after_bytes;
  if (fault.served_size && page.streamed) page.streamed->size = *fault.served_size;
  return page;
}

Reply with_fault(std::optional<Fault> fault, Reply reply) {
  if (fault) return faulty(*fault, std::move(reply));
  return reply;
}

Reply list_children(GraphSite& site, const RequestContext& context, std::string_view id) {
  const Drive& drive = site.drive;
  const auto folder = find_item(drive, id);
  if (folder == no_item || site.bin.hides(drive, folder)) return item_not_found();
  const auto top = count_parameter(context, "$top", default_page_size);
  const auto skip = count_parameter(context, "$skiptoken", 0);
  if (!top || *top == 0 || !skip) {
    return graph_error(http::status::bad_request, "invalidRequest", "Invalid $top or $skiptoken.");
  }
  const Item& listed = drive.items[folder];
  const auto page_size = std::min<std::uint64_t>(*top, site.max_page_size);
  const auto first = std::min(*skip, listed.child_count);
  const auto last =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{first} + page_size, listed.child_count));
  const auto fault = site.faults.take(folder, static_cast<std::uint32_t>(first / page_size + 1));

  const PageContext page{site, item_id(drive, folder), children_path(drive, folder)};
  std::string body = R"({"@odata.context":)";
  append_json_string(body,
                     site.base_url + "/v1.0/$metadata#users('me')/drive/items('" + page.parent_id + "')/children");
  body += R"(,"value":[)";
  body.reserve(body.size() + std::size_t{last - first} * 700);
  ItemView view;
  bool first_listed = true;
  for (auto index = first; index < last; ++index) {
    const auto child = listed.first_child + index;
    // A page may hold fewer items than asked for, as Graph's may.
    if (site.bin.holds(child)) continue;
    if (!first_listed) body += ',';
    first_listed = false;
    describe(drive, child, view);
    append_item(body, view, page);
  }
  body += ']';
  if (last < listed.child_count) {
    body += R"(,"@odata.nextLink":)";
    const std::string& host = fault && !fault->next_link_base.empty() ? fault->next_link_base : site.base_url;
    append_json_string(body, host + "/v1.0/me/drive/items/" + encode_segment(page.parent_id) +
                                 "/children?$top=" + std::to_string(*top) + "&$skiptoken=" + std::to_string(last));
  }
  body += '}';
  return with_fault(fault, body_reply(http::status::ok, "application/json", std::move(body)));
}

// "attachment; filename=..." in RFC 6266's quoted form.
std::string attachment_disposition(std::string_view name) {
  std::string value = "attachment; filename=\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') value += '\\';
    value += c;
  }
  return value + '"';
}

// The fixture's own bytes where it gives them; otherwise bytes that repeat the
// item's hash, so copies of one file download alike.
Reply file_content(GraphSite& site, std::uint32_t index) {
  ItemView view;
  describe(site.drive, index, view);
  const Item& item = site.drive.items[index];
  const auto mime = view.mime.empty() ? "application/octet-stream" : view.mime;
  const ItemText* text = (item.flags & item_generated) == 0 ? &site.drive.texts[item.key] : nullptr;
  Reply reply = body_reply(http::status::ok, mime, "");
  if (text && !text->content.empty()) {
    reply.streamed = StreamedBody{text->content, text->content.size()};
  } else if (text && !text->repeat.empty()) {
    reply.streamed = StreamedBody{text->repeat, view.size};
  } else {
    const std::string& pattern = !view.sha1.empty() ? view.sha1 : !view.quick_xor.empty() ? view.quick_xor : view.id;
    reply.streamed = StreamedBody{pattern, std::min(view.size, content_cap)};
  }
  if (text && text->attachment) {
    reply.response.set(http::field::content_disposition, attachment_disposition(view.name));
  }
  return reply;
}

// Pre-authenticated download addresses answer pages of any origin, the app's
// page among them, as OneDrive's do. The body is streamed, so the log shows
// where a reader stopped.
Reply content(GraphSite& site, const RequestContext& context) {
  const auto index = find_item(site.drive, context.captures[0]);
  const bool found =
      index != no_item && (site.drive.items[index].flags & item_file) != 0 && !site.bin.hides(site.drive, index);
  auto reply = found ? with_fault(site.content_faults.take(index, 1), file_content(site, index)) : item_not_found();
  reply.response.set(http::field::access_control_allow_origin, "*");
  return reply;
}

Reply account_reply(GraphSite& site, AccountEndpoint endpoint, std::string body) {
  auto reply = body_reply(http::status::ok, "application/json", std::move(body));
  return with_fault(site.account_faults.take(static_cast<std::uint32_t>(endpoint), 1), std::move(reply));
}

Reply user(GraphSite& site) {
  const StandinAccount& account = site.account;
  std::string body = R"({"@odata.context":)";
  append_json_string(body, site.base_url + "/v1.0/$metadata#users/$entity");
  const auto member = [&body](std::string_view key, const std::optional<std::string>& value) {
    body += ",\"";
    body += key;
    body += "\":";
    if (value) append_json_string(body, *value);
    else body += "null";
  };
  member("displayName", account.display_name);
  member("mail", account.mail);
  member("userPrincipalName", account.user_principal_name);
  body += R"(,"id":)";
  append_json_string(body, site.drive.drive_id);
  body += '}';
  return account_reply(site, AccountEndpoint::user, std::move(body));
}

// Items in the recycle bin still count as used, as on OneDrive.
Reply drive_record(GraphSite& site) {
  const StandinAccount& account = site.account;
  const std::uint64_t used = site.drive.items.front().size;
  const std::uint64_t remaining = account.quota_total > used ? account.quota_total - used : 0;
  std::string body = R"({"@odata.context":)";
  append_json_string(body, site.base_url + "/v1.0/$metadata#drives/$entity");
  body += R"(,"id":)";
  append_json_string(body, site.drive.drive_id);
  body += R"(,"driveType":)";
  append_json_string(body, account.drive_type);
  body += R"(,"quota":{"deleted":0,"remaining":)" + std::to_string(remaining) + R"(,"state":"normal","total":)" +
          std::to_string(account.quota_total) + R"(,"used":)" + std::to_string(used) + "}}";
  return account_reply(site, AccountEndpoint::drive, std::move(body));
}

// Moves the item, and with it everything below it, to the recycle bin.
Reply remove_item(GraphSite& site, std::string_view id) {
  const auto index = find_item(site.drive, id);
  if (index == no_item || site.bin.hides(site.drive, index)) return item_not_found();
  if (index == 0) return graph_error(http::status::forbidden, "accessDenied", "The root cannot be deleted.");
  Reply removed;
  removed.response.result(http::status::no_content);
  auto reply = with_fault(site.removal_faults.take(index, 1), std::move(removed));
  // Only a success that reaches the client moves the item.
  if (reply.delivery != Delivery::no_answer &&
      http::to_status_class(reply.response.result()) == http::status_class::successful) {
    site.bin.add(index);
  }
  return reply;
}

}  // namespace

void RecycleBin::add(std::uint32_t item) {
  const std::lock_guard lock(mutex_);
  items_.insert(item);
  empty_ = false;
}

bool RecycleBin::holds(std::uint32_t item) const {
  if (empty_) return false;
  const std::lock_guard lock(mutex_);
  return items_.contains(item);
}

bool RecycleBin::hides(const Drive& drive, std::uint32_t item) const {
  if (empty_) return false;
  const std::lock_guard lock(mutex_);
  for (; item != no_item; item = drive.items[item].parent) {
    if (items_.contains(item)) return true;
  }
  return false;
}

void add_graph_routes(Router& router, GraphSite& site) {
  // A throttled request is answered before its handler runs, so it changes nothing.
  const auto graph = [&router, &site](http::verb method, std::string_view pattern, Handler handler) {
    router.add(method, pattern, Access::bearer, [&site, handler = std::move(handler)](const RequestContext& context) {
      const std::string request = std::string(context.request.method_string()) + " " +
                                  std::string(context.request.target());
      if (const auto throttle = site.throttler.take(request)) {
        return throttled_reply(throttle->status, throttle->retry_after);
      }
      return handler(context);
    });
  };
  graph(http::verb::get, "/v1.0/me", [&site](const RequestContext&) { return user(site); });
  graph(http::verb::get, "/v1.0/me/drive", [&site](const RequestContext&) { return drive_record(site); });
  graph(http::verb::delete_, "/v1.0/me/drive/items/{}",
        [&site](const RequestContext& context) { return remove_item(site, context.captures[0]); });
  graph(http::verb::get, "/v1.0/me/drive/items/{}/children",
        [&site](const RequestContext& context) { return list_children(site, context, context.captures[0]); });
  graph(http::verb::get, "/v1.0/me/drive/root/children",
        [&site](const RequestContext& context) { return list_children(site, context, "root"); });
  router.add(http::verb::get, "/content/{}", Access::open,
             [&site](const RequestContext& context) { return content(site, context); });
}

}  // namespace pairsweep::sandbox
