// A few threads kept for the length of one load, each job spread over them and the caller.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace velko {

class Crew {
  public:
    // A helper's stack. The passes keep their buffers on the heap: the deepest a helper was
    // seen to go, over the suite, the fuzz corpus and the benchmarks' loads of every kind, is
    // 15 KB (19 KB under the sanitizers), the static TLS of every library loaded included. The
    // default of 8 MB would take that much address space for every helper, and glibc keeps the
    // stacks of ended threads.
    static constexpr size_t kStackBytes = size_t(256) << 10;

    // Up to `most` helpers, each with a stack of `stack_bytes`, started as jobs need them.
    explicit Crew(unsigned most, size_t stack_bytes = kStackBytes);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Runs job(0) ... job(tasks - 1), spread over the helpers and the calling thread, and
    // returns when every one has ended. Starts helpers up to one a task beside the caller's
    // (never more than `most`); a helper that cannot be started leaves its share to the others
    // and no more are tried. The job must not throw.
    void Run(size_t tasks, const std::function<void(size_t)>& job);

    // The helpers started so far.
    unsigned Helpers() const;

  private:
    static void* HelperMain(void* crew);
    // Starts helpers until there are `wanted`; called with the lock held.
    void StartHelpers(size_t wanted);
    // Serves every job after generation `seen`.
    void Serve(size_t seen);
    void Work();

    unsigned most_;
    size_t stack_bytes_;
    std::vector<pthread_t> helpers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t tasks_ = 0;
    size_t next_task_ = 0;
    size_t generation_ = 0;
    // The generation before the job that helpers started now are to take.
    size_t start_generation_ = 0;
    size_t busy_ = 0;
    bool stopping_ = false;
};

// The processors this process may run on (its affinity mask, which `taskset` and container
// limits narrow), at least 1.
unsigned UsableProcessors();

}  // namespace velko
