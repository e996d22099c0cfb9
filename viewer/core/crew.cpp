#include "viewer/core/crew.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <vector>

namespace velko {

Crew::Crew(unsigned most, size_t stack_bytes) : most_(most), stack_bytes_(stack_bytes) {}

Crew::~Crew() {
    stopping_.store(true, std::memory_order_release);
    for (const std::unique_ptr<Helper>& helper : helpers_) {
        helper->go.fetch_add(1, std::memory_order_release);
        helper->go.notify_one();
    }
    for (const std::unique_ptr<Helper>& helper : helpers_) pthread_join(helper->thread, nullptr);
}

unsigned Crew::Helpers() const {
    std::lock_guard lock(run_mutex_);
    return unsigned(helpers_.size());
}

void* Crew::HelperMain(void* helper) {
    Helper& self = *static_cast<Helper*>(helper);
    self.crew->Serve(self);
    return nullptr;
}

void Crew::StartHelpers(size_t wanted) {
    wanted = std::min<size_t>(wanted, most_);
    if (helpers_.size() >= wanted) return;
    pthread_attr_t attributes;
    bool ready = pthread_attr_init(&attributes) == 0;
    if (ready && pthread_attr_setstacksize(&attributes, stack_bytes_) != 0) {
        pthread_attr_destroy(&attributes);
        ready = false;
    }
    try {
        // Room first, so that a helper once started is always kept.
        if (ready) helpers_.reserve(wanted);
        while (ready && helpers_.size() < wanted) {
            auto helper = std::make_unique<Helper>();
            helper->crew = this;
            helper->index = helpers_.size();
            if (pthread_create(&helper->thread, &attributes, &Crew::HelperMain, helper.get()) != 0)
                break;
            helpers_.push_back(std::move(helper));
        }
    } catch (const std::bad_alloc&) {
    }
    if (ready) pthread_attr_destroy(&attributes);
    // The system gives no more: the caller and the helpers there are do the work.
    if (helpers_.size() < wanted) most_ = unsigned(helpers_.size());
}

void Crew::WakeAfter(ptrdiff_t index) {
    // Helper i hands on to helpers 2i + 2 and 2i + 3; the caller, as -1, to 0 and 1.
    for (size_t child = size_t(2 * index + 2); child < size_t(2 * index + 4); ++child) {
        if (child >= joined_) return;
        Helper& helper = *helpers_[child];
        helper.go.store(generation_, std::memory_order_release);
        helper.go.notify_one();
    }
}

void Crew::Work() {
    for (size_t task; (task = next_task_.fetch_add(1, std::memory_order_relaxed)) < tasks_;)
        (*job_)(task);
}

void Crew::Serve(Helper& self) {
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = 0;
        while ((now = self.go.load(std::memory_order_acquire)) == seen)
            self.go.wait(seen, std::memory_order_acquire);
        seen = now;
        if (stopping_.load(std::memory_order_acquire)) return;
        WakeAfter(ptrdiff_t(self.index));
        // Read before the count: once it is full the caller may set up the next job.
        const uint32_t joined = uint32_t(joined_);
        Work();
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == joined) finished_.notify_one();
    }
}

namespace {

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void Crew::Run(size_t tasks, const std::function<void(size_t)>& job) {
    std::lock_guard lock(run_mutex_);
    if (tasks == 0) return;
    if (tasks > 1) StartHelpers(tasks - 1);
    job_ = &job;
    tasks_ = tasks;
    next_task_.store(0, std::memory_order_relaxed);
    joined_ = std::min(helpers_.size(), tasks - 1);
    finished_.store(0, std::memory_order_relaxed);
    if (++generation_ == 0) ++generation_;  // 0 is what a new helper has seen
    WakeAfter(-1);
    Work();
    // The others end soon after the caller's last task, mostly: a short spin spares the
    // caller a sleep and a wake-up.
    const uint32_t joined = uint32_t(joined_);
    const auto spin_end = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int n = 0; finished_.load(std::memory_order_acquire) != joined; ++n) {
        if (n % 64 == 63 && std::chrono::steady_clock::now() > spin_end) {
            for (uint32_t seen = 0; (seen = finished_.load(std::memory_order_acquire)) != joined;)
                finished_.wait(seen, std::memory_order_acquire);
            break;
        }
        Pause();
    }
    job_ = nullptr;
    tasks_ = 0;
}

unsigned UsableProcessors() {
    // A set large enough for every processor the kernel may report.
    for (size_t count = 1024; count <= (size_t(1) << 20); count *= 4) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr) return 1;
        const size_t bytes = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(bytes, set);
        const int got = sched_getaffinity(0, bytes, set);
        const int usable = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) return unsigned(std::max(usable, 1));
        if (errno != EINVAL) return 1;
    }
    return 1;
}

}  // namespace velko
