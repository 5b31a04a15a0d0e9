// CFontStatic: a static text that paints itself with its own font attributes
// and colour. CTrackControl adds hover tracking to a widget class;
// CHoverFontStatic is the hover-tracking font static of the link texts.
#pragma once

#include "ui/dialog.h"

#include <optional>
#include <string>

namespace widgets {

// Style flags of SetFontStyle.
constexpr unsigned kFontBold = 0x01;
constexpr unsigned kFontItalic = 0x02;
constexpr unsigned kFontUnderline = 0x04;
constexpr unsigned kFontStrikeout = 0x08;
constexpr unsigned kFontAntialiased = 0x10;
constexpr unsigned kAlignCentre = 0x20;
constexpr unsigned kAlignRight = 0x80;

class CFontStatic : public ui::OwnerDrawn {
 public:
  // Face, height (logical units, given to font creation unchanged), text
  // colour; flags set the attributes they name (never clearing one) and the
  // alignment anew: 0x20 centre, else 0x80 right, else left. An empty face
  // selects the system's default face. Repaints with the next paint.
  void SetFontStyle(std::string faceName, int height, ui::Colour textColour, unsigned flags);
  // A background of its own instead of the button face.
  void SetBackColour(ui::Colour colour);

  // The font Paint creates.
  ui::Font PaintFont() const;
  ui::Align Alignment() const { return alignment_; }
  ui::Colour TextColour() const { return textColour_; }

  // Fills the client area, then draws the text word-wrapped in the colour; a
  // font that cannot be created shows "A call to CreateFont failed." and no
  // text.
  void Paint(ui::Surface& surface, const ui::DrawContext& context) override;
  void OnAttach(const ui::Control& control) override { control_ = control; }

 protected:
  ui::Control control_;

 private:
  std::string faceName_ = "MS Sans Serif";
  int height_ = 8;
  ui::Colour textColour_ = 0;
  std::optional<ui::Colour> backColour_;
  bool bold_ = false, italic_ = false, underline_ = false, strikeout_ = false, antialiased_ = false;
  ui::Align alignment_ = ui::Align::Left;
};

// Hover tracking for a widget class: the first mouse move asks for hover and
// leave notifications (1 ms hover time); hovering holds from the hover
// notification to the next leave.
template <class Base>
class CTrackControl : public Base {
 public:
  bool IsTracking() const { return tracking_; }
  bool IsHovering() const { return hovering_; }

  void OnAttach(const ui::Control& control) override {
    Base::OnAttach(control);
    tracked_ = control;
  }
  void OnMouseMove() override {
    Base::OnMouseMove();
    if (!tracking_) tracking_ = tracked_.TrackMouseHover(1);
  }
  void OnMouseHover() override {
    Base::OnMouseHover();
    hovering_ = true;
    OnHoverEnter();
  }
  void OnMouseLeave() override {
    Base::OnMouseLeave();
    hovering_ = false;
    tracking_ = false;
    OnHoverLeave();
  }

 protected:
  virtual void OnHoverEnter() {}
  virtual void OnHoverLeave() {}

 private:
  ui::Control tracked_;
  bool tracking_ = false;
  bool hovering_ = false;
};

// The link texts of the main dialog; the dialog reads IsHovering.
class CHoverFontStatic : public CTrackControl<CFontStatic> {};

}  // namespace widgets
