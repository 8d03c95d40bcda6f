; The GIMP cases the bridge's tests compare with quvo-host apply: each
; writes the pixels before the effect ("NAME-in.png") and after it
; ("NAME.png"), saved with the colour of transparent pixels too.

(define (quvo-save image drawable file)
  (file-png-save2 RUN-NONINTERACTIVE image drawable file file 0 6 0 0 0 0 0 0 1))

(define (quvo-bars image drawable red green blue spacing variation keep colour)
  (plug-in-quvo-render-bars RUN-NONINTERACTIVE image drawable red green blue spacing variation
                            keep colour))

; A picture of many colours, the same each time.
(define (quvo-picture width height)
  (let* ((image (car (gimp-image-new width height RGB)))
         (layer (car (gimp-layer-new image width height RGB-IMAGE "picture" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image layer 0 -1)
    (plug-in-plasma RUN-NONINTERACTIVE image layer 7 2.5)
    image))

; The box the effect covers in the drawable, as "X Y WIDTH HEIGHT".
(define (quvo-save-box drawable file)
  (let ((port (open-output-file file)))
    (for-each (lambda (n) (display n port) (display " " port))
              (cdr (gimp-drawable-mask-intersect drawable)))
    (newline port)
    (close-output-port port)))

(define (quvo-layer image) (car (gimp-image-get-active-layer image)))

(define (quvo-cases dir)
  (define (at name) (string-append dir "/" name ".png"))
  (let* ((picture (quvo-picture 160 120)))
    (quvo-save picture (quvo-layer picture) (at "whole-in"))
    ; The whole picture, three settings and variations.
    (for-each
      (lambda (case)
        (let* ((image (car (gimp-image-duplicate picture))) (layer (quvo-layer image)))
          (apply quvo-bars image layer (append (cdr case) (list 0 '(0 0 0))))
          (quvo-save image layer (at (car case)))))
      '(("whole-a" 99 60 10 30 0) ("whole-b" 5 80 40 3 4) ("whole-c" 0 0 99 99 17)))

    ; A rectangle selection.
    (let* ((image (car (gimp-image-duplicate picture))) (layer (quvo-layer image)))
      (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 40 30 50 40)
      (quvo-bars image layer 70 20 90 12 2 0 '(0 0 0))
      (quvo-save image layer (at "rectangle")))

    ; A feathered selection, and its mask.
    (let* ((image (car (gimp-image-duplicate picture))) (layer (quvo-layer image)))
      (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 30 20 100 70)
      (gimp-selection-feather image 12)
      (quvo-save image (car (gimp-selection-save image)) (at "feathered-mask"))
      (quvo-save-box layer (string-append dir "/feathered-box.txt"))
      (quvo-bars image layer 99 60 10 30 0 0 '(0 0 0))
      (quvo-save image layer (at "feathered")))

    ; A colour kept: a square of it in the picture.
    (let* ((image (car (gimp-image-duplicate picture))) (layer (quvo-layer image)))
      (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 10 10 30 20)
      (gimp-context-set-foreground '(12 200 34))
      (gimp-drawable-edit-fill layer FILL-FOREGROUND)
      (gimp-selection-none image)
      (quvo-save image layer (at "keep-in"))
      (quvo-bars image layer 99 60 10 30 0 1 '(12 200 34))
      (quvo-save image layer (at "keep"))))

  ; A layer smaller than the picture, at an offset, under a selection
  ; that reaches past its corner: the box in the layer's own pixels.
  (let* ((image (quvo-picture 200 150))
         (layer (car (gimp-layer-new image 120 80 RGB-IMAGE "offset" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image layer 0 -1)
    (gimp-layer-set-offsets layer 30 40)
    (plug-in-plasma RUN-NONINTERACTIVE image layer 3 1.5)
    (quvo-save image layer (at "offset-in"))
    (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 50 60 200 200)
    (quvo-bars image layer 20 99 50 8 1 0 '(0 0 0))
    (quvo-save image layer (at "offset")))

  ; A layer with alpha: transparent outside an ellipse, translucent at its
  ; soft edge.
  (let* ((image (quvo-picture 90 70)) (layer (quvo-layer image)))
    (gimp-layer-add-alpha layer)
    (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 10 10 70 50)
    (gimp-selection-feather image 16)
    (gimp-selection-invert image)
    (gimp-drawable-edit-clear layer)
    (gimp-selection-none image)
    (quvo-save image layer (at "alpha-in"))
    (quvo-bars image layer 99 60 10 30 3 0 '(0 0 0))
    (quvo-save image layer (at "alpha"))))

; Calls GIMP refuses with the procedure's own message.
(define (quvo-refused)
  (let* ((image (quvo-picture 20 10)))
    (quvo-bars image (quvo-layer image) 150 60 10 30 0 0 '(0 0 0))))

(define (quvo-grey)
  (let* ((image (quvo-picture 20 10)))
    (gimp-image-convert-grayscale image)
    (quvo-bars image (quvo-layer image) 99 60 10 30 0 0 '(0 0 0))))

(define (quvo-group)
  (let* ((image (quvo-picture 20 10)) (group (car (gimp-layer-group-new image))))
    (gimp-image-insert-layer image group 0 -1)
    (gimp-item-set-name group "the group")
    (quvo-bars image group 99 60 10 30 0 0 '(0 0 0))))

(define (quvo-plain)
  (let* ((image (quvo-picture 20 10)))
    (quvo-bars image (quvo-layer image) 99 60 10 30 0 0 '(0 0 0))))

; The picture the dialog's test opens in GIMP's window.
(define (quvo-picture-file file)
  (let* ((image (quvo-picture 160 120)))
    (quvo-save image (quvo-layer image) file)))

; The same picture under a feathered selection, kept in an XCF file.
(define (quvo-feathered-file file)
  (let* ((image (quvo-picture 160 120)))
    (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 20 15 110 80)
    (gimp-selection-feather image 20)
    (gimp-xcf-save 0 image (quvo-layer image) file file)))
