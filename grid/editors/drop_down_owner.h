#pragma once
// How a drop-down popup hands control back to the edit that opened it.

// Messages of the drop-down popups, in the grid library's private range.
constexpr int CM_SETGRIPSIDEEH = 1124;      // the side of its edit a list opened on
constexpr int CM_DEFERREDCLOSEUPEH = 1125;  // posted by the calendar to itself

class IDropDownOwnerEh {
 public:
  // The owner closes the popup; with accept it takes the value shown in it.
  virtual void CloseUp(bool accept) = 0;

 protected:
  ~IDropDownOwnerEh() = default;
};
