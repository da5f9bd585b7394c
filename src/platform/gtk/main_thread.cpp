#include "platform/gtk/main_thread.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include <glib.h>

namespace pairsweep::platform {

namespace {

// The hand-over goes through a std::mutex rather than GLib's own locking
// alone, so thread checkers see what the main thread reads.
struct TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
};

TaskQueue& task_queue() {
  static TaskQueue queue;
  return queue;
}

gboolean run_posted_tasks(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(task_queue().mutex);
    batch.swap(task_queue().tasks);
  }
  for (std::function<void()>& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(task_queue().mutex);
    schedule = task_queue().tasks.empty();
    task_queue().tasks.push_back(std::move(task));
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_tasks, nullptr, nullptr);
}

void run_on_main(std::function<void()> task) {
  if (g_main_context_is_owner(nullptr)) return task();
  post_to_main(std::move(task));
}

}  // namespace pairsweep::platform
