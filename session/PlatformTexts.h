#pragma once

#include <string>

// Message texts that several platform results share (UTF-8, the local 8-bit encoding on Linux).
namespace PlatformTexts {

inline const std::string connectionProblem = "服务端连接出现问题，请稍后重试";
inline const std::string signInFailed = "登录失败，请稍后重试";

// Why the platform refused an account: 3 wrong name or password, 6 and 8 banned, otherwise
// `other`.
inline std::string accountRefusal(int result, const std::string &other = signInFailed)
{
    if (result == 3)
        return "账号或密码错误";
    if (result == 6 || result == 8)
        return "您的账号已被封禁";
    return other;
}

} // namespace PlatformTexts
