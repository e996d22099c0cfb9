// A few threads kept for the length of one load, each job spread over them and the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velko {

class Crew {
  public:
    // Starts up to `helpers` threads; fewer when the system has no more to give.
    explicit Crew(unsigned helpers);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Runs job(0) ... job(tasks - 1), spread over the helpers and the calling thread, and
    // returns when every one has ended. The job must not throw.
    void Run(size_t tasks, const std::function<void(size_t)>& job);
    // The helpers that started, and the calling thread.
    unsigned Threads() const { return unsigned(helpers_.size()) + 1; }

  private:
    // Serves every job after generation `seen`.
    void Serve(size_t seen);
    void Work();

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t tasks_ = 0;
    size_t next_task_ = 0;
    size_t generation_ = 0;
    size_t busy_ = 0;
    bool stopping_ = false;
};

// The processors this process may run on (its affinity mask), at least 1.
unsigned UsableCores();

}  // namespace velko
