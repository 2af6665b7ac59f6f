// TMemo: a plain-text chat view whose Lines keep the byte lines that were added, beside the
// widget, so code that reads a memo back gets exactly what it put in.
//
// Lines.Add keeps the end in view (also for a memo on a hidden tab: it shows its end when the
// tab is shown); AddKeepScroll leaves a reader who scrolled back where he is and behaves like
// Add when the view shows the end.
#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

class TMemo;

class TMemoLines {
 public:
  explicit TMemoLines(TMemo& owner) : FOwner(owner) {}
  int Count() const { return static_cast<int>(FLines.size()); }
  const std::string& Strings(int i) const { return FLines.at(static_cast<std::size_t>(i)); }
  const std::string& operator[](int i) const { return Strings(i); }
  // The last line ("" when empty).
  std::string Last() const { return FLines.empty() ? std::string() : FLines.back(); }
  // Text with line breaks (CR, LF, CR LF) becomes several lines. Returns the index of the last one.
  int Add(const std::string& line);
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Clear();
  int IndexOf(const std::string& line) const;
  // All lines joined with "\n".
  std::string Text() const;
  void SetText(const std::string& text);
  // Replaces the lines with those of the file; returns false when it cannot be read.
  bool LoadFromFile(const std::string& path);
  void BeginUpdate();
  void EndUpdate();

 private:
  friend class TMemo;
  TMemo& FOwner;
  std::vector<std::string> FLines;
  int FUpdate = 0;
};

class TMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr);

  TMemoLines Lines{*this};

  void AddKeepScroll(const std::string& line);
  // True while the view shows the last line.
  bool AtEnd() const;
  void ScrollToEnd();

  std::string SelText() const;
  void SetSelLength0();
  void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
  // White text on black, the colours of the chat views.
  void SetChatColours();

  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseDown;
  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseUp;
  std::function<void(int& Key)> OnKeyPress;
  std::function<void()> OnDblClick;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  friend class TMemoLines;
  void WidgetAppend(const std::string& line);
  void WidgetInsert(int index, const std::string& line);
  void WidgetDelete(int index);
  void WidgetClear();
  bool FFollowEnd = true;
  bool FScrolling = false;
};
