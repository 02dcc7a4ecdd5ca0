#pragma once
// Forward declarations of the types the utils headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

#include <cstddef>

namespace net {

struct IPAddress;
struct ProxySettings;
struct URLParts;

} // namespace net

namespace utils {

class AliveFlag;
template<class T>
class Array;
template<typename Char, int N>
class BasicInlineString;
template<typename Char>
class BasicString;
class CommandLine;
struct CommandLineOption;
class DefaultHeap;
class HeapObject;
class IHeap;
struct IndexTree;
template<class T, std::size_t InlineBytes>
class InlineArray;
class LinearHeap;
class MT19937;
class PageHeap;
struct ProfilerApi;
struct ProfilerSite;
class ProfilerZone;
class PropertyList;
template<std::size_t N>
class ScopedTemporaryHeap;
struct SpookyHashState;
struct intrusive_list_node;

} // namespace utils
