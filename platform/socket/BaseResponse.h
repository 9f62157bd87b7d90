#pragma once

#include <memory>
#include <string>

namespace google::protobuf {
class Message;
}

// What a request's completion receives: a code (the reply's result, or a SocketStatus code when
// no usable reply came) and the decoded reply message, or null. Copies share the message, which
// lives as long as the last copy; the library releases it after the completion returns.
class BaseResponse
{
public:
    void SetCode(unsigned code) { code_ = code; }
    unsigned GetCode() const { return code_; }

    // Takes ownership of the message (null clears it).
    void SetData(google::protobuf::Message *message);
    google::protobuf::Message *GetData() const { return data_.get(); }

    // Why no reply came (for logs; never holds request data).
    void SetErrorText(const std::string &text) { errorText_ = text; }
    const std::string &GetErrorText() const { return errorText_; }

private:
    unsigned code_ = 0;
    std::string errorText_;
    std::shared_ptr<google::protobuf::Message> data_;
};
