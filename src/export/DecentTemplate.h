#pragma once

#include <juce_graphics/juce_graphics.h>

#include <filesystem>

namespace quillmere
{
/** A Decent Sampler design: texts, colours (ARGB) and pictures from which a preset's artwork is drawn.
    The member names are also the attribute and element names of the design template file.

    The design dialog calls render, save and load on the message thread; an export calls render on its
    worker thread. The value shares nothing, so each thread works on its own copy. */
struct DecentTemplate
{
    juce::String title;
    juce::String description;
    juce::String credit{"Prepared with Quillmere"};
    juce::Colour background{0xFF0B1820};
    juce::Colour text{0xFFF0F6FA};
    juce::Colour accent{0xFF00C6E8};
    juce::Image backgroundImage;
    juce::Image logo;

    static constexpr int artworkWidth = 812;
    static constexpr int artworkHeight = 240;

    /** The 812 x 240 artwork. fallbackTitle is drawn when the title is empty. Never fails. */
    juce::Image render(const juce::String& fallbackTitle) const;

    /** Writes a new design template file (".qmdstemplate") through a hidden file in the same folder,
        published by a hard link, so an existing entry at the path is never replaced. Throws
        std::runtime_error with a sentence for the user; a failing hard link keeps the file system's
        own message. Leaves nothing behind when it fails. */
    void save(const std::filesystem::path& file) const;

    /** Reads a design template file. Throws std::runtime_error with a sentence for the user; a design
        is returned only when every field passed its check. Images are refused by the dimensions in
        their header before any pixel is decoded. */
    static DecentTemplate load(const std::filesystem::path& file);

    /** Template files above this size are refused unread. */
    static constexpr int64_t maxFileBytes = 0x3000000;
    /** Encoded image texts above this length are refused. */
    static constexpr int maxImageText = 0x2000000;
    /** Images wider or taller than this are refused. */
    static constexpr int maxImageSide = 4096;
};
} // namespace quillmere
