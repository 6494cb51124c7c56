#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QStringList>

class QScrollArea;
class QTimer;
class QToolButton;
class TOption;

// The picture control of the viewer: fit (fills the scroll area; a larger
// picture shrinks to fit, a smaller one keeps its size), actual (the picture's
// own size) or explicit (its own size, the picture scaled into it keeping its
// proportions); the picture is always drawn centred.
class PictureControl : public QWidget
{
    Q_OBJECT
public:
    enum class Mode
    {
        Fit,
        Actual,
        Explicit
    };
    explicit PictureControl(QWidget *parent = nullptr);
    void setPicture(const QImage &picture);
    const QImage &picture() const { return Picture; }
    Mode mode() const { return CurrentMode; }
    void setMode(Mode mode)
    {
        CurrentMode = mode;
        update();
    }
    // The rectangle the picture is drawn in.
    QRect pictureRect() const;

signals:
    void pressed(QPoint at);
    void released(QPoint at);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage Picture;
    Mode CurrentMode = Mode::Fit;
};

// The image viewer: shows one picture modally, fitted, at its own size or
// zoomed in steps of 1.1 (buttons and the mouse wheel); dragging pans it.
// Every showing starts in fit mode.
class TViewer : public QDialog
{
    Q_OBJECT
public:
    explicit TViewer(TOption *option = nullptr, QWidget *parent = nullptr);

    void setLanguage(const QStringList &lines);
    // Loads the picture; false (with the reason in `error`) when it is not a readable picture.
    bool setImageFile(const QString &path, QString *error = nullptr);

    // Buttons by tag: 0 fit, 1 actual size, 2 zoom in, 3 zoom out.
    void ButtonClick(int tag);
    void ImageCenter();
    void ImageSetSize();

    QScrollArea *ScrollBox1 = nullptr;
    PictureControl *ImageVewer = nullptr;
    QToolButton *FitButton = nullptr;
    QToolButton *ActualButton = nullptr;
    QToolButton *ZoomInButton = nullptr;
    QToolButton *ZoomOutButton = nullptr;
    QTimer *Timer1 = nullptr;
    QString TitleStr;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prepareZoom();
    void setControlSize(QSize size);
    void leave();

    TOption *Option = nullptr;
    QStringList language;
    QString Path;
    QPoint DragStart;
};
