// The camera source's capture file: the live stream recorded packet by packet, played back in place of the
// live picture, and the commands that drive both.

#include "data/ca_capture_decoder_sink.h"
#include "data/ca_image_source_camera.h"
#include "data/ca_image_source_capture.h"
#include "data/ca_image_source_capture_player.h"

#include "sys/clock.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"

void ImageSourceCamera::createCapture(const char* capturePath) {
    if (capturePath == nullptr || capturePath[0] == 0 || services_.videos == nullptr) {
        return;
    }
    captureSink_ = CaCaptureDecoderSink::create(heap(), video::getDecoderManager(services_.videos));
    if (captureSink_ == nullptr) {
        return;
    }
    capture_ = CaImageSourceCapture::create(heap(), capturePath, kCaCaptureSizeLimit);
    capturePlayer_ = CaImageSourceCapturePlayer::create(heap(), capturePath, captureSink_);
}

// The video is gone by now: no packet reaches the writer any more.
void ImageSourceCamera::destroyCapture() {
    CaImageSourceCapturePlayer::destroy(capturePlayer_);
    capturePlayer_ = nullptr;
    CaCaptureDecoderSink::destroy(captureSink_);
    captureSink_ = nullptr;
    CaImageSourceCapture::destroy(capture_);
    capture_ = nullptr;
}

// The stream's packet thread; the writer takes its own lock and ignores packets while it records nothing.
void ImageSourceCamera::onRawPacket(void* user, const uint8_t* packet, uint32_t length) {
    auto* self = static_cast<ImageSourceCamera*>(user);
    if (self->capture_ != nullptr) {
        self->capture_->writePacket(packet, length);
    }
}

bool ImageSourceCamera::showsCapture() const {
    return showCapture_ && capturePlayer_ != nullptr && capturePlayer_->isOpen();
}

bool ImageSourceCamera::takePicture(video::VideoFrame* picture) {
    if (capture_ != nullptr && capture_->isRecording()) {
        // A recording that has gone long without a key frame could only be entered far from where it is
        // sought: the camera is asked for one, not more often than every two seconds.
        const CaCaptureRecorderStatus status = capture_->getStatus();
        const uint64_t now = sys::ticksNow();
        if (static_cast<uint32_t>(status.framesSinceKeyFrame) > kCaptureKeyFrameDistance &&
            (lastKeyFrameRequest_ == 0 ||
             now - lastKeyFrameRequest_ > sys::millisecondsToTicks(kCaptureKeyFrameRequestMs))) {
            video_->sendFeedRequest();
            lastKeyFrameRequest_ = now;
        }
    } else if (showsCapture()) {
        return capturePlayer_->update(picture);
    }
    return video_->copyCurrentFrame(*picture) && picture->width != 0 && picture->height != 0;
}

CaImageSourceTicket ImageSourceCamera::captureCommand(const CaImageSourceCommand& command) {
    using C = CaImageSourceCommand;
    CaImageSourceTicket ticket;
    switch (command.kind) {
    case C::ShowCapture:
        if (video_ != nullptr) {
            switchMode(2);
            ticket.status = CaImageSourceTicket::Done;
        }
        if (capturePlayer_ != nullptr && !capturePlayer_->isOpen()) {
            capturePlayer_->open();
        }
        showCapture_ = true;
        lastKeyFrameRequest_ = 0;
        lastFrameId_ = -1;
        return ticket;
    case C::StartCapture:
        if (video_ == nullptr || capture_ == nullptr) {
            return ticket;
        }
        capturePlayer_->close();
        showCapture_ = false;
        lastFrameId_ = -1;
        switchMode(0);
        // A capture file that cannot be created is reported, not taken for a recording.
        ticket.status = capture_->start() ? CaImageSourceTicket::Done : CaImageSourceTicket::Failed;
        return ticket;
    case C::FinishCapture:
        if (capture_ != nullptr) {
            capture_->finish();
        }
        return ticket;
    case C::CaptureSpeed:
    case C::CaptureSeek: {
        if (capturePlayer_ == nullptr) {
            return ticket;
        }
        CaCapturePlayerCommand control;
        control.kind = command.kind == C::CaptureSeek ? CaCapturePlayerCommand::Seek
                       : command.values.valueA != 0   ? CaCapturePlayerCommand::Play
                                                      : CaCapturePlayerCommand::Pause;
        control.position = command.kind == C::CaptureSeek ? command.wideValue : 0;
        capturePlayer_->control(control);
        ticket.status = CaImageSourceTicket::Done;
        return ticket;
    }
    case C::CloseCapture:
        if (capturePlayer_ != nullptr) {
            capturePlayer_->close();
        }
        if (capture_ != nullptr) {
            capture_->stop();
        }
        showCapture_ = false;
        lastFrameId_ = -1;
        ticket.status = CaImageSourceTicket::Done;
        return ticket;
    case C::GetCaptureStatus:
        if (capture_ != nullptr && command.pointers.pointerA != nullptr) {
            *static_cast<CaCaptureRecorderStatus*>(command.pointers.pointerA) = capture_->getStatus();
        }
        if (capturePlayer_ != nullptr && command.pointers.pointerB != nullptr) {
            *static_cast<CaCapturePlayerStatus*>(command.pointers.pointerB) = capturePlayer_->getStatus();
        }
        ticket.status = CaImageSourceTicket::Done;
        return ticket;
    default:
        return ticket;
    }
}
