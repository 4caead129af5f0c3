#include "diskimage/path/image_cache.h"

#include <algorithm>
#include <cstdio>

#include "diskimage/path/image_sources.h"

std::vector<Extent> placed_in(const std::vector<Extent>* outer, const std::vector<Extent>& extents,
                              uint64_t size) {
  std::vector<Extent> placed;
  const auto add = [&](Extent piece) {
    if (!piece.length) return;
    if (!placed.empty()) {
      Extent& last = placed.back();
      const bool follows = piece.fill < 0 ? last.fill < 0 && last.offset + last.length == piece.offset
                                          : last.fill == piece.fill;
      if (follows) {
        last.length += piece.length;
        return;
      }
    }
    placed.push_back(piece);
  };
  std::vector<uint64_t> starts;  // where each of `outer` starts in the source it makes
  uint64_t outer_size = 0;
  if (outer)
    for (const Extent& e : *outer) {
      starts.push_back(outer_size);
      outer_size += e.length;
    }
  uint64_t done = 0;
  for (const Extent& extent : extents) {
    if (done >= size) break;
    const uint64_t length = std::min(extent.length, size - done);
    done += length;
    if (extent.fill >= 0 || !outer) {
      add({extent.offset, length, extent.fill});
      continue;
    }
    // Through the outer image's pieces: what lies beyond them is no byte at all.
    for (uint64_t at = extent.offset, end = extent.offset + length; at < end && at < outer_size;) {
      const size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
      const Extent& o = (*outer)[i];
      const uint64_t within = at - starts[i], n = std::min(end - at, o.length - within);
      add(o.fill >= 0 ? Extent{o.offset, n, o.fill} : Extent{o.offset + within, n, -1});
      at += n;
    }
  }
  return placed;
}

namespace {

// The bytes of `placed` in the source of the image known as `outermost`, as text: the extents
// themselves where they are few, else a digest of them (with their count and length).
std::string bytes_identity(const std::string& outermost, const std::vector<Extent>& placed) {
  std::string text;
  uint64_t total = 0;
  for (const Extent& e : placed) {
    if (e.fill >= 0) text += 'f';
    text += std::to_string(e.fill >= 0 ? uint64_t(e.fill) : e.offset);
    text += '+';
    text += std::to_string(e.length);
    text += ',';
    total += e.length;
  }
  if (text.size() > 200) {
    uint64_t digest = 0xcbf29ce484222325u;  // FNV-1a
    for (unsigned char c : text) digest = (digest ^ c) * 0x100000001b3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    text = std::to_string(placed.size()) + "x" + std::to_string(total) + "#" + hex;
  }
  return "bytes:" + outermost + "|" + text;
}

}  // namespace

std::string volume_identity(const OpenedImage& image, const ImageVolume& volume) {
  return image.identity + "|" + std::to_string(volume.disk) + "@" + std::to_string(volume.offset);
}

uint64_t FileExtents::readable() const {
  uint64_t total = 0;
  for (const Extent& extent : extents) total += extent.length;
  return std::min<uint64_t>(total, size);
}

OpenedImage* ImageCache::image_at(const std::string& host_path, const std::string& key) {
  for (auto it = opened_.begin(); it != opened_.end(); ++it) {
    if (it->parent || it->host_path != host_path) continue;
    opened_.splice(opened_.begin(), opened_, it);  // the most recent first
    return it->image ? &*it : nullptr;
  }
  OpenedImage entry;
  entry.host_path = host_path;
  entry.key = key;
  int32_t size = 0;
  if (host_.file_size(host_path.c_str(), &size) == 0) {
    if (OpenFile* file = host_.open_read(host_path.c_str())) {
      const int64_t end = host_.seek(file, 0, 2);
      entry.source = std::make_shared<ServicesSource>(host_, file, end > 0 ? uint64_t(end) : 0);
      const HostSiblings siblings(host_, host_path);
      entry.image = DiskImage::open(*entry.source, &siblings);
      if (!entry.image) entry.source.reset();
      // A CD image's sheet: what is read from now on is the data file it names.
      else if (entry.image->data_source()) entry.source = entry.image->data_source();
    }
  }
  if (entry.image) {
    // The same file under another name or through a link is the same image; where the host
    // cannot tell, its path is all that tells it.
    const std::string file = host_.file_identity(host_path.c_str());
    entry.identity = file.empty() ? "path:" + key : "file:" + file;
  }
  return keep(std::move(entry));
}

OpenedImage* ImageCache::host_image_keyed(const std::string& key) {
  for (auto it = opened_.begin(); it != opened_.end(); ++it) {
    if (it->parent || !it->image || it->key != key) continue;
    opened_.splice(opened_.begin(), opened_, it);
    return &*it;
  }
  return nullptr;
}

OpenedImage* ImageCache::image_in_file(const OpenedImage& parent_image, size_t volume, const ImageEntry& file) {
  const OpenedImage* parent = &parent_image;
  if (parent->depth >= max_depth || (file.attribute & dos_attr_directory)) return nullptr;
  for (auto it = opened_.begin(); it != opened_.end(); ++it) {
    if (it->parent != parent || it->parent_volume != volume || it->cluster != file.cluster ||
        it->size != file.size)
      continue;
    opened_.splice(opened_.begin(), opened_, it);
    return it->image ? &*it : nullptr;
  }
  OpenedImage entry;
  entry.parent = parent;
  entry.parent_volume = volume;
  entry.cluster = file.cluster;
  entry.size = file.size;
  entry.depth = parent->depth + 1;
  std::vector<Extent> extents;
  parent->image->extents_of(volume, file, extents, entry_limit);
  auto source = std::make_shared<ExtentSource>(parent->source, extents, file.size);
  entry.image = DiskImage::open(*source);
  if (entry.image) {
    entry.source = std::move(source);
    entry.identity = volume_identity(*parent, parent->image->volume(volume)) + "|" + std::to_string(file.cluster);
    entry.placed = placed_in(parent->parent ? &parent->placed : nullptr, extents, file.size);
    const OpenedImage* outermost = parent;
    while (outermost->parent) outermost = outermost->parent;
    entry.bytes = bytes_identity(outermost->identity, entry.placed);
  }
  return keep(std::move(entry));
}

const FileExtents& ImageCache::extents_of(const OpenedImage& opened, size_t volume, const ImageEntry& entry) {
  auto found = std::find_if(recent_.begin(), recent_.end(), [&](const FileExtents& f) {
    return f.opened == &opened && f.volume == volume && f.cluster == entry.cluster && f.size == entry.size;
  });
  if (found != recent_.end()) return *found;
  FileExtents fresh{&opened, volume, entry.cluster, entry.size, {}};
  opened.image->extents_of(volume, entry, fresh.extents, entry_limit);
  if (recent_.size() >= files_kept) recent_.pop_back();
  recent_.push_front(std::move(fresh));
  return recent_.front();
}

void ImageCache::clear() {
  recent_.clear();
  opened_.clear();  // each image file is closed
}

// A new image kept as the most recent, room made for it; null when the file is none. The
// images the new one is read through stay, however long ago they were touched: a path that
// steps out of sibling images with ".." enters each from the same parent without touching it.
OpenedImage* ImageCache::keep(OpenedImage entry) {
  while (opened_.size() >= images_kept && evict_last_but(entry.parent)) {
  }
  opened_.push_front(std::move(entry));
  return opened_.front().image ? &opened_.front() : nullptr;
}

// The least recent image that is not `reader` or one it is read through goes, and with it
// every image read through it; false when there is none (a chain is at most max_depth long,
// fewer than images_kept, so there always is).
bool ImageCache::evict_last_but(const OpenedImage* reader) {
  const auto in_chain = [&](const OpenedImage& candidate) {
    for (const OpenedImage* p = reader; p; p = p->parent)
      if (p == &candidate) return true;
    return false;
  };
  auto last = opened_.rbegin();
  while (last != opened_.rend() && in_chain(*last)) ++last;
  if (last == opened_.rend()) return false;
  const OpenedImage* gone = &*last;
  std::vector<const OpenedImage*> going;
  for (const OpenedImage& image : opened_)
    for (const OpenedImage* p = &image; p; p = p->parent)
      if (p == gone) {
        going.push_back(&image);
        break;
      }
  for (const OpenedImage* image : going) {
    recent_.remove_if([&](const FileExtents& f) { return f.opened == image; });
    directories_.forget(image);
  }
  opened_.remove_if([&](const OpenedImage& kept) {
    return std::find(going.begin(), going.end(), &kept) != going.end();
  });
  return true;
}

