#pragma once

#include <QDialog>
#include <QImage>
#include <QStringList>

class QLabel;
class QScrollArea;
class QToolButton;

namespace qm::app {

// Draws one picture, fitted into its area (never enlarged) or at its own size.
class PictureCanvas : public QWidget {
    Q_OBJECT

public:
    explicit PictureCanvas(QWidget* parent = nullptr);

    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }
    // The rectangle the picture is drawn in.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// Looks closer at the pictures of one group: the picture fitted to the window, 1:1 on
// request ("1" or the 1:1 button), Left and Right for the previous and next picture,
// Esc to close. Pictures are decoded off the GUI thread.
class PictureViewer : public QDialog {
    Q_OBJECT

public:
    PictureViewer(QStringList files, int index, QWidget* parent = nullptr);

    int Index() const { return index_; }
    QString CurrentFile() const { return files_.value(index_); }
    bool ActualSize() const { return actualSize_; }
    PictureCanvas* Canvas() const { return canvas_; }

    void ShowIndex(int index);
    void SetActualSize(bool actual);

signals:
    // The current picture is decoded and drawn (null when it could not be read).
    void pictureShown(const QString& file);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Show(const QImage& image);

    QStringList files_;
    int index_ = 0;
    bool actualSize_ = false;
    int generation_ = 0;
    QScrollArea* area_;
    PictureCanvas* canvas_;
    QLabel* caption_;
    QToolButton* actual_;
};

}  // namespace qm::app
