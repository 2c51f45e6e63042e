// Basic types shared by the whole platform layer: 8-bit text, date-time values and the one
// exception root every platform error derives from.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

using AnsiString = std::string;
// Whole days since 30 Dec 1899 before the point, the time of day after it; local time.
using TDateTime = double;
using Byte = std::uint8_t;
using Word = std::uint16_t;
using Cardinal = std::uint32_t;

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : FMessage(std::move(message)) {}
    const AnsiString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    AnsiString FMessage;
};

class EConvertError : public Exception {
    using Exception::Exception;
};
class EListError : public Exception {
    using Exception::Exception;
};
class EStreamError : public Exception {
    using Exception::Exception;
};
class EInOutError : public Exception {
    using Exception::Exception;
};
class EThread : public Exception {
    using Exception::Exception;
};
