#pragma once
// Forward declarations of the types the sys headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

struct MotionPositionData;

namespace sys {

struct AppCloseRequest;
class AppState;
class AsymmetricFence;
struct CertContext;
class CertStore;
struct CertStoreSettings;
struct CertVerifyOptions;
struct CertVerifyResult;
struct CertificateInfo;
struct CrashContext;
struct CryptResult;
struct DateTime;
struct DerDateTime;
struct DerElement;
struct DispatchResult;
class Event;
class EventTrace;
struct InputEvent;
struct InputPoint;
class Keychain;
struct KeychainEntry;
struct KeychainReadResult;
struct LogLevel;
class Logger;
class MotionManager;
class Mutex;
class ScopedLock;
class Semaphore;
struct Sha1Context;
struct Sha1Digest;
class Sha256Stream;
class SignatureVerifier;
class SourceLocation;
class StreamClock;
struct SystemInfo;
struct TaskEntry;
struct TaskFlags;
struct TaskHandle;
class TaskPayloadBlocks;
class TaskQueueManaged;
class TaskQueueTimed;
class ThreadChecker;
struct TickClock;
struct uuid_t;

} // namespace sys
