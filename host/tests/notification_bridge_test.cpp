/*
 * Unit tests for parse_bridge_message and reply_for. They cover the three known commands, lenient
 * handling of odd argument types, rejection of malformed messages, UTF-8-aware trimming of long
 * text, and the fixed replies the desktop gives.
 */
#include "notification_bridge.hpp"

#include <gtest/gtest.h>

namespace sivra {
namespace {

TEST(NotificationBridge, ParsesTheThreeCommands) {
    const auto notify = parse_bridge_message(R"({"cmd":"notify","args":{"title":"Аліса","body":"Привіт","tag":"x"}})");
    ASSERT_TRUE(notify);
    const auto* command = std::get_if<NotifyCommand>(&*notify);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->title, "Аліса");
    EXPECT_EQ(command->body, "Привіт");

    // "args" may be missing or an empty object for these two commands.
    EXPECT_TRUE(std::holds_alternative<RequestPermissionCommand>(*parse_bridge_message(R"({"cmd":"request_permission"})")));
    EXPECT_TRUE(std::holds_alternative<IsPermissionGrantedCommand>(
        *parse_bridge_message(R"({"cmd":"is_permission_granted","args":{}})")));
}

TEST(NotificationBridge, ToleratesOddArgumentsAndRejectsMalformedMessages) {
    // A numeric title becomes its text, while an object body becomes empty.
    const auto odd = parse_bridge_message(R"({"cmd":"notify","args":{"title":5,"body":{"x":1}}})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(std::get<NotifyCommand>(*odd).title, "5");
    EXPECT_EQ(std::get<NotifyCommand>(*odd).body, "");
    // When "args" is not an object, every field takes its empty default.
    const auto no_args = parse_bridge_message(R"({"cmd":"notify","args":[1]})");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(std::get<NotifyCommand>(*no_args).title, "");

    // Empty text, invalid JSON, a non-object, a non-string cmd and a missing cmd all give no
    // command.
    for (const char* bad : {"", "not json", "[]", R"({"cmd":5})", R"({"args":{}})"}) {
        EXPECT_FALSE(parse_bridge_message(bad)) << bad;
    }
    // An unknown cmd still parses; it is reply_for that refuses it.
    const auto unknown = parse_bridge_message(R"({"cmd":"enable"})");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(reply_for(*unknown).ok);
}

TEST(NotificationBridge, LimitsTextWithoutBreakingCharacters) {
    const std::string long_title(2000, 'x');
    std::string long_body;
    // 5000 copies of a two-byte character make a 10000-byte body.
    for (int i = 0; i < 5000; ++i) long_body += "ї";
    const std::string message = R"({"cmd":"notify","args":{"title":")" + long_title + R"(","body":")" + long_body + "\"}}";
    const auto command = std::get<NotifyCommand>(*parse_bridge_message(message));
    // The single-byte title is cut to exactly the limit. The body may stop short of its limit so
    // that no character is split.
    EXPECT_EQ(command.title.size(), max_notification_title_bytes);
    EXPECT_LE(command.body.size(), max_notification_body_bytes);
    EXPECT_EQ(command.body.size() % 2, 0u);   // "ї" is two bytes; no half character at the end
}

TEST(NotificationBridge, DesktopAnswersGrantWithoutAsking) {
    // Replies are JSON text, hence the quoted string.
    EXPECT_EQ(reply_for(RequestPermissionCommand{}).json, "\"granted\"");
    EXPECT_EQ(reply_for(IsPermissionGrantedCommand{}).json, "true");
    EXPECT_EQ(reply_for(NotifyCommand{"t", "b"}).json, "null");
}

} // namespace
} // namespace sivra
