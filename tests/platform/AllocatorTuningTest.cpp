#include "platform/dispatch/AllocatorTuning.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <malloc.h>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace corvanel;

namespace {

constexpr const char* kChild = "CORVANEL_ALLOCATOR_TUNING_CHILD";

// The heaps malloc keeps, as its own report counts them.
int heapCount() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    const std::string report(text, size);
    std::free(text);
    int count = 0;
    for (size_t at = report.find("<heap nr="); at != std::string::npos; at = report.find("<heap nr=", at + 1))
        ++count;
    return count;
}

}  // namespace

// Many threads allocating at once (a session's decoders, streaming threads
// and pools) share a bounded number of heaps, one per core at most, so that
// what each one keeps free does not add up over a long session. Checked in a
// fresh process, where the tuning comes before any thread, as at launch.
TEST(AllocatorTuning, ManyThreadsShareAHeapPerCoreAtMost) {
    const int cores = std::max(2, int(std::thread::hardware_concurrency()));
    if (qEnvironmentVariableIsEmpty(kChild)) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.remove(QStringLiteral("MALLOC_ARENA_MAX"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AllocatorTuning.ManyThreadsShareAHeapPerCoreAtMost")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        return;
    }
    tuneAllocator();
    const int threads = cores * 3;
    std::barrier together(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&together] {
            // Written through, so that the compiler keeps the allocation.
            char* volatile block = static_cast<char*>(std::malloc(64 * 1024));
            block[0] = 1;
            together.arrive_and_wait();  // every thread holds its heap at once
            std::free(block);
        });
    for (std::thread& worker : workers)
        worker.join();
    const int heaps = heapCount();
    EXPECT_GT(heaps, 0);
    EXPECT_LE(heaps, cores);
}
