// A logging client of dlt-daemon for the live benchmark and the DLT road's
// end-to-end test (the daemon found through DLT_PIPE_DIR): registers the
// application and context ids given and logs <count> verbose messages, each the
// number n as one unsigned argument, at <rate> messages per second (0: as fast
// as it can). A message the library cannot take now is tried again, so none is
// lost at the source. Prints the rate it kept.
//
//     dlt_benchlogger <apid> <ctid> <count> <rate>

#include <dlt_user.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <apid> <ctid> <count> <rate>\n", argv[0]);
        return 2;
    }
    const unsigned long uCount = std::strtoul(argv[3], nullptr, 10);
    const double dRate = std::strtod(argv[4], nullptr);
    if (dlt_register_app(argv[1], "benchmark logger") < 0)
        return 1;
    DltContext context;
    if (dlt_register_context(&context, argv[2], "benchmark") < 0)
        return 1;

    using Clock = std::chrono::steady_clock;
    unsigned long uRetries = 0;
    const Clock::time_point tStart = Clock::now();
    for (unsigned long i = 0; i < uCount; ++i) {
        if (dRate > 0) {
            const Clock::time_point tDue = tStart + std::chrono::nanoseconds(static_cast<long long>(double(i) * 1e9 / dRate));
            while (Clock::now() < tDue) {
                if (tDue - Clock::now() > std::chrono::microseconds(200))
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        for (;;) {
            DltContextData data;
            // 0: the level is not enabled yet (the daemon's answer is on its way).
            if (dlt_user_log_write_start(&context, &data, DLT_LOG_INFO) > 0) {
                dlt_user_log_write_uint32(&data, static_cast<uint32_t>(i));
                if (dlt_user_log_write_finish(&data) >= 0)
                    break;
            }
            ++uRetries;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    dlt_unregister_context(&context);
    dlt_unregister_app_flush_buffered_logs();
    std::printf("%lu %.0f %lu\n", uCount, dSeconds > 0 ? double(uCount) / dSeconds : 0.0, uRetries);
    return 0;
}
