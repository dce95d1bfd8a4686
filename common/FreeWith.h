// A deleter for std::unique_ptr that calls a C library's free function, so
// each handle type needs one alias and nothing more.
#pragma once

template <typename T, void (*Free)(T*)>
struct FreeWith {
    void operator()(T* p) const { Free(p); }
};
