#include "scan/listing_walk.hpp"

#include <deque>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "scan/scan_progress.hpp"
#include "services/graph_request.hpp"

namespace pairsweep {

namespace asio = boost::asio;

namespace {

// What a walk that ended well holds: its files and the folders they come from.
struct HeldListing {
  std::vector<FileItem> files;
  std::vector<std::string> folders;
};

using WalkOutcome = Result<HeldListing>;

constexpr GraphReadMessages listing_messages{"List files failed: ", "Failed to parse items: "};
constexpr std::uint32_t progress_step = 50;

template <class T>
void append(std::vector<T>& items, std::vector<T>&& more) {
  if (items.empty()) {
    items = std::move(more);
    return;
  }
  items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

asio::awaitable<WalkOutcome> walk_folder(const ListingRun& run, std::string folder_id);

// Runs the page's sub-walks, at most four at a time, taking what they hold in
// the order in which they end.
asio::awaitable<void> walk_subfolders(const ListingRun& run, std::vector<std::string> folder_ids, HeldListing& held) {
  if (folder_ids.empty()) co_return;
  const auto executor = co_await asio::this_coro::executor;
  asio::experimental::channel<void(boost::system::error_code, WalkOutcome)> ended(executor, max_parallel_subwalks);
  std::size_t next = 0;
  std::size_t running = 0;
  while (next < folder_ids.size() || running > 0) {
    for (; running < max_parallel_subwalks && next < folder_ids.size(); ++running, ++next) {
      asio::co_spawn(
          executor,
          [&run, &ended, id = std::move(folder_ids[next])]() mutable -> asio::awaitable<void> {
            WalkOutcome outcome = Error{"walk ended abnormally"};
            try {
              auto walking = walk_folder(run, std::move(id));
              outcome = co_await std::move(walking);
            } catch (const std::exception& failure) {
              outcome = Error{failure.what()};
            }
            ended.try_send(boost::system::error_code{}, std::move(outcome));
          },
          asio::detached);
    }
    auto [ec, outcome] = co_await ended.async_receive(asio::as_tuple(asio::use_awaitable));
    --running;
    if (ec || !outcome) continue;
    append(held.files, std::move(outcome->files));
    append(held.folders, std::move(outcome->folders));
  }
}

// Where a page leads: its sub-folders, in page order, and the next page.
struct PageLinks {
  std::vector<std::string> subfolders;
  std::optional<std::string> next_page;
};

// Reads one listing page; its files join `files`, counted and reported as they
// come. Nothing is taken from a page that does not read whole.
Result<PageLinks> take_page(const ListingRun& run, std::string_view body, std::vector<FileItem>& files) {
  std::deque<std::string> escaped;  // the texts that held escapes; the rest are views into the body
  Result<GraphDriveItemCollectionView> page =
      graph_record_or_error(read_graph_drive_item_collection_view(body, escaped), listing_messages);
  if (!page) return std::move(page).error();
  PageLinks links;
  if (page->value) {
    for (const GraphDriveItemView& item : *page->value) {
      if (item.folder) {
        links.subfolders.emplace_back(item.id.value_or(""));
      } else if (item.file) {
        const std::uint32_t found = run.files_found.fetch_add(1) + 1;
        files.push_back(to_file_item(item));
        if (found % progress_step == 0)
          emit_scan_progress(run.emit, {found, 0, "listing", "Found " + std::to_string(found) + " files..."});
      }
    }
  }
  if (page->next_link) links.next_page.emplace(*page->next_link);
  return links;
}

// A failed walk lets go of what it held. Its sub-walks have all ended by then:
// a walk fails only at one of its own pages.
Error drop(const ListingRun& run, HeldListing& held, Error failure) {
  for (const std::string& folder : held.folders) run.walked_folders.erase(folder);
  append(run.dropped_files, std::move(held.files));
  return failure;
}

asio::awaitable<WalkOutcome> walk_folder(const ListingRun& run, std::string folder_id) {
  HeldListing held;
  if (!run.walked_folders.insert(folder_id).second) co_return held;
  std::optional<std::string> address =
      std::string(run.graph_base_url) + "/me/drive/items/" + encode_item_id(folder_id) + "/children?$top=999";
  held.folders.push_back(std::move(folder_id));
  const auto end_cancelled = [&run] {
    const std::uint32_t found = run.files_found.load();
    emit_scan_progress(run.emit, {found, found, "cancelled", "Scan has been cancelled. Processing found files..."});
  };
  while (address) {
    if (run.cancel_flag.load()) {
      end_cancelled();
      co_return held;
    }
    // The bearer token only ever goes to the Graph host.
    if (!is_graph_address(*address, run.graph_base_url))
      co_return drop(run, held,
                     Error{std::string(listing_messages.bad_body) + "next page address is not on the Graph host"});

    HttpRequest request;
    request.url = std::move(*address);
    request.bearer_token = run.token;
    auto fetching = graph_send(run.client, std::move(request), &run.cancel_flag);
    HttpResult answer = co_await std::move(fetching);
    // A cancel while a throttled page waits to be asked for again ends the walk
    // as a cancel before that page would.
    if (!answer && answer.error().stage == HttpFailureStage::cancelled) {
      end_cancelled();
      co_return held;
    }
    Result<std::string> body = graph_body_or_error(std::move(answer), listing_messages);
    if (!body) co_return drop(run, held, std::move(body).error());
    Result<PageLinks> links = take_page(run, *body, held.files);
    run.client.reuse_body(std::move(*body));
    if (!links) co_return drop(run, held, std::move(links).error());
    address = std::move(links->next_page);
    auto walking = walk_subfolders(run, std::move(links->subfolders), held);
    co_await std::move(walking);
  }
  co_return held;
}

}  // namespace

asio::awaitable<Result<std::vector<FileItem>>> list_files_recursive(const ListingRun& run, std::string folder_id) {
  auto walking = walk_folder(run, std::move(folder_id));
  WalkOutcome outcome = co_await std::move(walking);
  if (!outcome) co_return std::move(outcome).error();
  co_return std::move(outcome->files);
}

}  // namespace pairsweep
