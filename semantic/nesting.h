#pragma once
// The failures that input can cause on the semantic path, and the nesting guard of every
// recursive parse and conversion step.
//
// A SemanticInputError that reaches a parse entry makes the whole parse give null (the
// comparison falls back to the line diff, and the log says why). The per-item and per-body
// recovery of the readers takes the run-time errors of reading (std::runtime_error, of which
// MalformedInputError is the readers' own) and keeps the text it could not read; going deeper
// than kMaxNestingDepth throws ParseDepthError, which every recovery passes on, instead of
// overflowing the stack. A programming error (std::logic_error) or running out of memory is
// never caught on the semantic path, so it is never turned into a quiet fallback.

#include <stdexcept>

namespace pelidorn::semantic {

constexpr int kMaxNestingDepth = 400;

struct SemanticInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Source a reader cannot place: recovered from per item or per body.
struct MalformedInputError : SemanticInputError {
    using SemanticInputError::SemanticInputError;
};

struct ParseDepthError : SemanticInputError {
    ParseDepthError() : SemanticInputError("nesting too deep for the semantic comparison") {}
};

// More than a tenth of the items of a text could not be read.
struct TooManyFailuresError : SemanticInputError {
    TooManyFailuresError() : SemanticInputError("too many declarations could not be read") {}
};

// Raises the nesting depth for its lifetime; throws ParseDepthError beyond the limit.
class DepthGuard {
public:
    explicit DepthGuard(int &depth) : depth_(depth) {
        if (++depth_ > kMaxNestingDepth) {
            --depth_;
            throw ParseDepthError();
        }
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;

private:
    int &depth_;
};

} // namespace pelidorn::semantic
