// Shared by the fuzz targets that read a service's JSON answer: the input, ended by a NUL as an answer's body
// is, parsed into a heap of its own; the root is null when the input is not JSON.
#pragma once

#include "io/json.h"
#include "utils/memory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace json_fuzz {

class Answer {
public:
    Answer(const std::uint8_t* data, std::size_t size) : text_(data, data + size) {
        text_.push_back(0);
        root_ = io::parseJson(text_.data(), nullptr, nullptr, nullptr, &heap_, size);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    const io::JsonNode* root() const { return root_; }

private:
    std::vector<char> text_;
    utils::LinearHeap heap_{nullptr, 16384, 16384};
    const io::JsonNode* root_ = nullptr;
};

} // namespace json_fuzz
