#include "viewer/core/crew.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace velko {

Crew::Crew(unsigned most, size_t stack_bytes) : most_(most), stack_bytes_(stack_bytes) {}

Crew::~Crew() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (const pthread_t t : helpers_) pthread_join(t, nullptr);
}

unsigned Crew::Helpers() const {
    std::lock_guard lock(mutex_);
    return unsigned(helpers_.size());
}

void* Crew::HelperMain(void* crew) {
    Crew& self = *static_cast<Crew*>(crew);
    size_t seen = 0;
    {
        std::lock_guard lock(self.mutex_);
        seen = self.start_generation_;
    }
    self.Serve(seen);
    return nullptr;
}

void Crew::StartHelpers(size_t wanted) {
    wanted = std::min<size_t>(wanted, most_);
    if (helpers_.size() >= wanted) return;
    // A helper that starts late must still see the coming job as new.
    start_generation_ = generation_;
    pthread_attr_t attributes;
    bool ready = pthread_attr_init(&attributes) == 0;
    if (ready && pthread_attr_setstacksize(&attributes, stack_bytes_) != 0) {
        pthread_attr_destroy(&attributes);
        ready = false;
    }
    try {
        if (ready) helpers_.reserve(wanted);
    } catch (const std::bad_alloc&) {
        pthread_attr_destroy(&attributes);
        ready = false;
    }
    while (ready && helpers_.size() < wanted) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &Crew::HelperMain, this) != 0) break;
        helpers_.push_back(thread);
    }
    if (ready) pthread_attr_destroy(&attributes);
    // The system gives no more: the caller and the helpers there are do the work.
    if (helpers_.size() < wanted) most_ = unsigned(helpers_.size());
}

// Takes tasks of the current job until none is left; called with the lock held.
void Crew::Work() {
    while (next_task_ < tasks_) {
        const size_t task = next_task_++;
        mutex_.unlock();
        (*job_)(task);
        mutex_.lock();
    }
}

void Crew::Serve(size_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        ++busy_;
        Work();
        if (--busy_ == 0) done_.notify_all();
    }
}

void Crew::Run(size_t tasks, const std::function<void(size_t)>& job) {
    std::unique_lock lock(mutex_);
    if (tasks > 1) StartHelpers(tasks - 1);
    job_ = &job;
    tasks_ = tasks;
    next_task_ = 0;
    ++generation_;
    wake_.notify_all();
    Work();
    done_.wait(lock, [&] { return busy_ == 0; });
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
