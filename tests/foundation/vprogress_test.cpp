#include "foundation/vprogress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Call {
    vStatus* status;
    uint32_t code;
    vProgressArg a, b;
    int32_t flag;
    bool operator==(const Call&) const = default;
};

// Records every notification and answers a fixed value.
class RecordingSink : public vProgressSink {
public:
    std::vector<Call> calls;
    int32_t answer = 1;
    int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                   int32_t flag) override {
        calls.push_back({status, code, a, b, flag});
        return answer;
    }
};

}  // namespace

// Each library call sends exactly the notification of its row, with the
// reporting status passed through and the sink's answer returned.
TEST(ProgressSink, CallsSendTheirNotification) {
    static const char kText[] = "text";
    vStatus* st = reinterpret_cast<vStatus*>(0x1000);  // only passed through, never used
    const vProgressArg textArg = reinterpret_cast<vProgressArg>(kText);
    struct Case {
        const char* name;
        int32_t (*send)(vProgressSink&, vStatus*);
        Call expect;
    };
    const Case cases[] = {
        {"begin", [](vProgressSink& s, vStatus* t) { return s.begin(t, 7, kText); },
         {st, 0x10001, 7, textArg, 0}},
        {"begin with id", [](vProgressSink& s, vStatus* t) { return s.begin(t, 0, 10023); },
         {st, 0x10001, 0, 10023, 0}},
        {"step", [](vProgressSink& s, vStatus* t) { return s.step(t, 3); },
         {st, 0x10002, 3, 0, 1}},
        {"end", [](vProgressSink& s, vStatus* t) { return s.end(t, nullptr, 9); },
         {st, 0x10003, 0, 9, 0}},
        {"text", [](vProgressSink& s, vStatus* t) { return s.text(t, kText, 0x18); },
         {st, 0x10004, textArg, 0x18, 1}},
        {"listText", [](vProgressSink& s, vStatus* t) { return s.listText(t, kText, 4); },
         {st, 0x10005, textArg, 4, 1}},
        {"setPos", [](vProgressSink& s, vStatus* t) { return s.setPos(t, 42); },
         {st, 0x10006, 42, 0, 1}},
        {"message", [](vProgressSink& s, vStatus* t) { return s.message(t, kText, 0x204); },
         {st, 0x10000, textArg, 0x004, 1}},  // a plain text never claims to be a vString
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        sink.answer = 5;
        EXPECT_EQ(c.send(sink, st), 5) << c.name;
        ASSERT_EQ(sink.calls.size(), 1u) << c.name;
        EXPECT_EQ(sink.calls[0], c.expect) << c.name;
    }
}

TEST(ProgressSink, TextArgumentsNeverTurnNumbersIntoAddresses) {
    EXPECT_EQ(vProgressText(10004).arg, 10004);
    EXPECT_TRUE(vProgressIsTextId(vProgressText(10004).arg));
    EXPECT_EQ(vProgressText(0x10000).arg, 0);  // not an id: nothing
    EXPECT_EQ(vProgressText(-5).arg, 0);
    EXPECT_EQ(vProgressText(nullptr).arg, 0);
    EXPECT_FALSE(vProgressIsTextId(vProgressText("x").arg));
}

TEST(ProgressSink, SenderWithoutSinkGoesOn) {
    EXPECT_EQ(vProgressStep(nullptr, nullptr, 1), 1);
    EXPECT_EQ(vProgressSetPos(nullptr, nullptr, 1), 1);
    EXPECT_EQ(vProgressListText(nullptr, nullptr, "x"), 1);
    RecordingSink stop;
    stop.answer = 0;
    EXPECT_EQ(vProgressStep(&stop, nullptr, 1), 0);
}
