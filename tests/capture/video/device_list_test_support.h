#pragma once
// Finding a test's synthetic device in the component's device lists.
#include <QString>

#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"

// The first entry of list whose name starts with start; -1 when none.
inline int IndexOf(TDevices& list, const QString& start) {
  for (int i = 0; i < list.GetCount(); ++i) {
    if (list.Items[static_cast<size_t>(i)].DisplayName.startsWith(start)) return i;
  }
  return -1;
}

// Rebuilds the video device list and makes the first device whose name
// starts with start the control's, storing in folder; false when the list
// has no such device.
inline bool UseVideoDevice(TVideoCap& cap, const QString& start, const QString& folder) {
  VideoDevices().Rebuild();
  const int index = IndexOf(VideoDevices(), start);
  if (index < 0) return false;
  cap.Engine().BoundVideoDevice = -1;
  cap.SetVideoDevice(index);
  cap.SetStoragePath(folder);
  return true;
}
