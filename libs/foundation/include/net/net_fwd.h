#pragma once
// Forward declarations of the types the net headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

class RESTClient;
struct RESTRequest;
struct RESTResponse;

namespace net {

struct ConnectivityEvent;
class ConnectivityManager;
class HTTPConnection;
struct HTTPCredentials;
struct HTTPHeader;
struct HTTPRequestDesc;
struct HTTPResponse;

} // namespace net
