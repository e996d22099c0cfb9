// A few threads kept for the length of one load, each job spread over them and the caller.
// Waking a sleeping thread costs the waker several microseconds (far more in a virtual
// machine), so a job's helpers wake one another in a tree rather than all from the caller, and
// tasks are claimed without a lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    // The threads a job of many tasks runs on: the helpers it may have (they start with the
    // first such job) and the calling thread.
    unsigned Threads() const { return most_ + 1; }

    // The helpers started so far.
    unsigned Helpers() const;

  private:
    // One helper thread and the job generation it is woken for.
    struct Helper {
        Crew* crew = nullptr;
        size_t index = 0;
        pthread_t thread{};
        std::atomic<uint32_t> go{0};
    };
    static void* HelperMain(void* helper);
    // Starts helpers until there are `wanted`; called with run_mutex_ held.
    void StartHelpers(size_t wanted);
    // Serves every job that wakes helper `self`.
    void Serve(Helper& self);
    // Wakes the helpers that helper `index` (the caller: index -1) hands the job on to.
    void WakeAfter(ptrdiff_t index);
    void Work();

    unsigned most_;
    size_t stack_bytes_;
    // Jobs one at a time; also guards helpers_.
    mutable std::mutex run_mutex_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    // The current job, written before its helpers are woken.
    const std::function<void(size_t)>* job_ = nullptr;
    size_t tasks_ = 0;
    size_t joined_ = 0;  // helpers taking part, helpers_[0 ... joined_ - 1]
    uint32_t generation_ = 0;
    std::atomic<size_t> next_task_{0};
    std::atomic<uint32_t> finished_{0};  // helpers of the job that have ended their part
    std::atomic<bool> stopping_{false};
};

// The processors this process may run on (its affinity mask, which `taskset` and container
// limits narrow), at least 1.
unsigned UsableProcessors();

}  // namespace velko
