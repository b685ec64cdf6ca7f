#pragma once
// FFmpeg's functions as this program calls them: through a table that is filled when a video is
// first needed. The program itself loads the libraries then (they and theirs are about a hundred
// shared objects, which would otherwise all be loaded and relocated before the window shows);
// the tests and benchmarks link them as usual. Include this after nothing else of FFmpeg: every
// call of a listed function below it goes through the table.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

/// The largest picture a decoder of ours allocates: above any camera's 4K, far below the
/// 16384 x 16384 that a hostile SPS may declare (about 400 MB a frame).
inline constexpr int64_t kMaxDecodedPixels = 4096 * 4096;

// clang-format off
#define CAMVIEWER_AV_FUNCTIONS(X) \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_dict_free) X(av_dict_set) \
    X(av_find_best_stream) \
    X(av_frame_alloc) X(av_frame_clone) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_unref) X(av_free) \
    X(av_freep) X(av_interleaved_write_frame) X(av_log_set_level) X(av_malloc) X(av_mallocz) \
    X(av_new_packet) X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) \
    X(av_packet_unref) X(av_read_frame) X(av_rescale_q) X(av_seek_frame) X(av_strerror) \
    X(av_write_trailer) X(avcodec_alloc_context3) X(avcodec_find_decoder) \
    X(avcodec_find_encoder) X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2) \
    X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame) \
    X(avcodec_send_packet) X(avformat_alloc_output_context2) X(avformat_close_input) \
    X(avformat_find_stream_info) X(avformat_free_context) X(avformat_new_stream) \
    X(avformat_open_input) X(avformat_write_header) X(avio_alloc_context) X(avio_context_free) \
    X(avio_flush) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_init) \
    X(sws_freeContext) X(sws_getCachedContext) X(sws_getContext) X(sws_scale)
// clang-format on

namespace video::av
{

struct Api {
#define CAMVIEWER_AV_MEMBER(name) decltype(&::name) name = nullptr;
    CAMVIEWER_AV_FUNCTIONS(CAMVIEWER_AV_MEMBER)
#undef CAMVIEWER_AV_MEMBER
};

//! Fills `api`; false when a library or function is missing. Two definitions: the libraries
//! linked as usual (part of the video library), or loaded at run time (the program's own).
bool load(Api &api);

//! The table, loaded on the first call (thread-safe); nullptr when FFmpeg cannot be loaded.
const Api *api();

//! The table with FFmpeg's own log silenced (it would only repeat on the console what the
//! callers report as reasons); false when FFmpeg cannot be loaded.
bool ready();

} // namespace video::av

#ifndef CAMVIEWER_AV_DIRECT
#define CAMVIEWER_AV_RENAME(name) ::video::av::api()->name
#define av_channel_layout_copy CAMVIEWER_AV_RENAME(av_channel_layout_copy)
#define av_channel_layout_default CAMVIEWER_AV_RENAME(av_channel_layout_default)
#define av_dict_free CAMVIEWER_AV_RENAME(av_dict_free)
#define av_dict_set CAMVIEWER_AV_RENAME(av_dict_set)
#define av_find_best_stream CAMVIEWER_AV_RENAME(av_find_best_stream)
#define av_frame_alloc CAMVIEWER_AV_RENAME(av_frame_alloc)
#define av_frame_clone CAMVIEWER_AV_RENAME(av_frame_clone)
#define av_frame_free CAMVIEWER_AV_RENAME(av_frame_free)
#define av_frame_get_buffer CAMVIEWER_AV_RENAME(av_frame_get_buffer)
#define av_frame_unref CAMVIEWER_AV_RENAME(av_frame_unref)
#define av_free CAMVIEWER_AV_RENAME(av_free)
#define av_freep CAMVIEWER_AV_RENAME(av_freep)
#define av_interleaved_write_frame CAMVIEWER_AV_RENAME(av_interleaved_write_frame)
#define av_log_set_level CAMVIEWER_AV_RENAME(av_log_set_level)
#define av_malloc CAMVIEWER_AV_RENAME(av_malloc)
#define av_mallocz CAMVIEWER_AV_RENAME(av_mallocz)
#define av_new_packet CAMVIEWER_AV_RENAME(av_new_packet)
#define av_packet_alloc CAMVIEWER_AV_RENAME(av_packet_alloc)
#define av_packet_free CAMVIEWER_AV_RENAME(av_packet_free)
#define av_packet_rescale_ts CAMVIEWER_AV_RENAME(av_packet_rescale_ts)
#define av_packet_unref CAMVIEWER_AV_RENAME(av_packet_unref)
#define av_read_frame CAMVIEWER_AV_RENAME(av_read_frame)
#define av_rescale_q CAMVIEWER_AV_RENAME(av_rescale_q)
#define av_seek_frame CAMVIEWER_AV_RENAME(av_seek_frame)
#define av_strerror CAMVIEWER_AV_RENAME(av_strerror)
#define av_write_trailer CAMVIEWER_AV_RENAME(av_write_trailer)
#define avcodec_alloc_context3 CAMVIEWER_AV_RENAME(avcodec_alloc_context3)
#define avcodec_find_decoder CAMVIEWER_AV_RENAME(avcodec_find_decoder)
#define avcodec_find_encoder CAMVIEWER_AV_RENAME(avcodec_find_encoder)
#define avcodec_flush_buffers CAMVIEWER_AV_RENAME(avcodec_flush_buffers)
#define avcodec_free_context CAMVIEWER_AV_RENAME(avcodec_free_context)
#define avcodec_open2 CAMVIEWER_AV_RENAME(avcodec_open2)
#define avcodec_parameters_from_context CAMVIEWER_AV_RENAME(avcodec_parameters_from_context)
#define avcodec_parameters_to_context CAMVIEWER_AV_RENAME(avcodec_parameters_to_context)
#define avcodec_receive_frame CAMVIEWER_AV_RENAME(avcodec_receive_frame)
#define avcodec_receive_packet CAMVIEWER_AV_RENAME(avcodec_receive_packet)
#define avcodec_send_frame CAMVIEWER_AV_RENAME(avcodec_send_frame)
#define avcodec_send_packet CAMVIEWER_AV_RENAME(avcodec_send_packet)
#define avformat_alloc_output_context2 CAMVIEWER_AV_RENAME(avformat_alloc_output_context2)
#define avformat_close_input CAMVIEWER_AV_RENAME(avformat_close_input)
#define avformat_find_stream_info CAMVIEWER_AV_RENAME(avformat_find_stream_info)
#define avformat_free_context CAMVIEWER_AV_RENAME(avformat_free_context)
#define avformat_new_stream CAMVIEWER_AV_RENAME(avformat_new_stream)
#define avformat_open_input CAMVIEWER_AV_RENAME(avformat_open_input)
#define avformat_write_header CAMVIEWER_AV_RENAME(avformat_write_header)
#define avio_alloc_context CAMVIEWER_AV_RENAME(avio_alloc_context)
#define avio_context_free CAMVIEWER_AV_RENAME(avio_context_free)
#define avio_flush CAMVIEWER_AV_RENAME(avio_flush)
#define swr_alloc_set_opts2 CAMVIEWER_AV_RENAME(swr_alloc_set_opts2)
#define swr_convert CAMVIEWER_AV_RENAME(swr_convert)
#define swr_free CAMVIEWER_AV_RENAME(swr_free)
#define swr_init CAMVIEWER_AV_RENAME(swr_init)
#define sws_freeContext CAMVIEWER_AV_RENAME(sws_freeContext)
#define sws_getCachedContext CAMVIEWER_AV_RENAME(sws_getCachedContext)
#define sws_getContext CAMVIEWER_AV_RENAME(sws_getContext)
#define sws_scale CAMVIEWER_AV_RENAME(sws_scale)
#endif
