#pragma once
// Forward declarations of the types the video headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

#include <cstdint>

namespace cfg {

struct DaylightSavingEntry;
class DeviceDiscoveryManager;
struct DiscoveredDevice;
struct LocalTimeSnapshot;
struct ThumbnailResult;
struct TimeSyncSource;
struct VoqWorkflow;
struct VoqWorkflowEvent;
struct VoqWorkflowGroup;
struct VoqWorkflowItem;
struct VoqWorkflowItemResult;
struct VoqWorkflowRequest;
class VoqWorkflowRequestList;
struct VoqWorkflowStorageData;
struct VoqWorkflowStorageView;
struct VoqWorkflowTarget;
struct VoqWorkflowTargetDesc;
struct WorkflowStep;

} // namespace cfg

namespace lby {

class LobbyManager;
struct LobbyServices;

} // namespace lby

namespace video {

class BigEndianBuffer;
class BitReader;
template<class Symbol>
struct C_Coding;
template<class Coding, class Traits>
class C_HuffmanCode;
struct CameraCalibrationAnglePoints;
struct CameraCalibrationDistortion;
struct CameraCalibrationElements;
struct CameraCalibrationIntrinsics;
struct CameraCalibrationKnownValue;
struct CameraCalibrationLine;
struct CameraCalibrationPose;
struct CameraCalibrationPrincipalPoint;
struct CameraCalibrationPrivateData;
struct CameraModel;
struct CameraModelHit;
struct CameraModelPlane;
struct CameraModelPose;
struct CameraModelSensor;
struct ClockEstimate;
class ClockEstimator;
struct CodecKind;
struct ConnectionInfo;
class Decoder;
struct DecoderCapabilities;
class DecoderManager;
struct DecoderManagerDesc;
struct DecoderUsage;
class DefaultViewInstance;
class DefaultViewInstanceFactory;
class Device;
struct DeviceCapabilities;
struct DeviceDesc;
struct DeviceEvent;
class DeviceExportManager;
struct DeviceExportManagerConfig;
struct DeviceInfo;
struct DeviceManagementInfo;
class DeviceManager;
struct DewarpFrameInfo;
struct DewarpLayout;
struct DewarpLayoutEntry;
class DewarpTargetImages;
class DewarpVideoViewState;
class DewarpVideoViewStateCompositing;
class DewarpVideoViewStateCompositingDefault;
class DewarpViewInstance;
class DewarpViewInstanceFactory;
class DewarpViewInstanceOriginal;
class DewarpViewInstancePTZ;
class DewarpViewInstancePanorama;
class DynamicEncodedFrame;
struct EncodedFrameDescriptor;
class EncodedFrameFactory;
struct EncodedFrameInfo;
class EncodedFramePool;
struct ExportAccount;
struct ExportAccountList;
struct ExportEvent;
struct ExportFisheyeInfo;
struct ExportJobStatus;
struct ExternalPictureInfo;
struct ForensicSearchEventReport;
struct ForensicSearchResult;
class FrameList;
struct FrameMetadata;
struct FrameMetadataHeader;
struct FramePlanes;
struct FrameTiming;
class FrameTimingStats;
struct H264PictureParameterSet;
struct H264RefPicMarking;
struct H264SequenceParameterSet;
struct H264SliceHeader;
struct H264SliceLists;
struct H265ParameterSetInfo;
struct H265PictureGeometry;
struct H265PictureParameterSet;
struct H265PictureReferences;
struct H265ProfileTierLevel;
struct H265SequenceParameterSet;
struct H265ShortTermRefPicSet;
struct H265SliceSegmentHeader;
class H265StreamParser;
struct H265VideoParameterSet;
class IDecoderBackend;
class IDecoderSession;
class IExportAccounts;
class IExportController;
class ILocalExportSessionHandler;
class IPlaybackController;
class IPtzController;
class IRecordingInformationProvider;
class IRegionOfInterestController;
class IVcaFrameHandler;
class IVcaSearchController;
class IVideo;
class IVideoConnectionState;
class IVideoEventInfoProvider;
class IVideoSession;
class IVideoSessionListener;
class IVideoTalkbackChannel;
class IVideoViewStateTransform;
class IVoqClient;
struct IbrelBatchEntry;
class IbrelBatchedQuery;
class IbrelMessageBuffer;
struct IbrelPreset;
class IbrelPresetQuery;
struct LiveExportResult;
struct LocalExportDescriptor;
class LocalExportManager;
struct LocalExportManagerConfig;
struct LocalExportSessionEvent;
struct LocalExportWriterLimits;
class LocalExport_Html5PlaylistGenerator;
class MP4Writer;
struct MP4WriterParameters;
struct NetworkAccess;
class ParameterSetUnit;
struct PendingCertificate;
struct PictureType;
struct PlaybackEvent;
struct PtzPosition;
struct PtzPreset;
class RTPDeencapsultor;
struct RecordingEvent;
struct RecordingSlice;
struct RecordingSliceInfo;
class RegionEditor;
struct RegionOfInterest;
struct RelayRecord;
struct ReplayInfoRecord;
struct RouteConnectRecord;
struct RtpPacketStatistics;
template<uint32_t N>
class RunningWindow;
struct SeekOptions;
struct StreamDescriptor;
struct StreamSelection;
struct TickSource;
class VCADisplay;
struct VCD_Code1_traits;
struct VCD_Code2_traits;
struct VCD_Code3_traits;
struct VCD_Code4_traits;
struct VcaFrame;
class VcaFrameParser;
struct VcaGeoInfo;
struct VcaObject;
class VcaTagStreamReader;
struct VcaWorldInfo;
struct VcdHuffmanCodes;
struct VideoFrame;
class VideoFramePool;
class VideoFrameScheduler;
struct VideoManagerDesc;
struct VideoSessionTimings;
struct VideoStatusEvent;
class VideoViewControl;
struct VideoViewDrawInfo;
struct VideoViewDrawParams;
class VideoViewDrawStyle;
class VideoViewDrawStyleDefault;
struct VideoViewEvent;
class VideoViewLayer;
class VideoViewPTZState;
struct VideoViewPointer;
class VideoViewROIState;
class VideoViewROIStateDrawStyleDefault;
class VideoViewRelativeJoystickControlState;
class VideoViewRelativePTZControlState;
class VideoViewRelativePTZControlStateDrawStyleDefault;
struct VideoViewShape;
class ViewInstance;
class ViewInstanceData;
struct ViewInstanceDescriptor;
class ViewInstanceFactory;
class ViewInstanceSet;
struct ViewRect;
struct ViewSpring;

} // namespace video

namespace video::deencap {

class AppendableEncodedFrame;
class DeencapsulatorBase;
class DeencapsulatorH264;
class DeencapsulatorH265;
class DeencapsulatorJpeg;
class EncodedFrame;
class H264ReferenceTracker;
class H265ReferenceTracker;
class IEncodedFrameFactory;
class NalUnitAssembler;
class PacketReorderBuffer;
struct RtpPacket;

} // namespace video::deencap
