#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Collects values that callbacks deliver on other threads (the socket library's, a pool's), so a
// test can wait for them without an event loop. Copies share one inbox, so a callback may hold a
// copy after the test has stopped waiting.
//
//   CallbackInbox<int> codes;
//   SocketClient::SetSocketCloseCallBack([codes](int code) { codes.push(code); });
//   QVERIFY(codes.waitFor(1));
//   QCOMPARE(codes.at(0), 1001);
template<class T> class CallbackInbox
{
public:
    void push(T value) const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->values.push_back(std::move(value));
        state_->arrived.notify_all();
    }

    // Waits until at least count values have arrived; false after the time-out.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->arrived.wait_for(lock, timeout,
                                        [&] { return state_->values.size() >= count; });
    }

    std::vector<T> values() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->values;
    }
    T at(std::size_t index) const { return values().at(index); }
    std::size_t size() const { return values().size(); }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<T> values;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
