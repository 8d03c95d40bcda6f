; Times, in GIMP, the work of the plug-in's preview at the lower-left and
; at the top-right corner of a 24-megapixel layer beside GIMP's own
; Checkerboard (legacy) plug-in on the same layer. A preview runs quvo-host
; on the part of the box from its lower-left corner to the preview's far
; corner: at the lower left that is the preview's own size, at the top
; right the whole layer; the procedure run on a selection of that part
; does the same work (and merges it, as OK does).

(define (quvo-now)
  (let ((t (gettimeofday))) (+ (car t) (/ (cadr t) 1000000.0))))

(define (quvo-time what thunk)
  (let loop ((n 3) (best 1e9))
    (if (= n 0)
        (gimp-message (string-append what ": " (number->string best) " s (best of 3)"))
        (let ((start (quvo-now)))
          (thunk)
          (loop (- n 1) (min best (- (quvo-now) start)))))))

(define (quvo-preview-bench width height view-width view-height)
  (let* ((image (car (gimp-image-new width height RGB)))
         (layer (car (gimp-layer-new image width height RGB-IMAGE "bench" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image layer 0 -1)
    (gimp-image-undo-disable image)
    (gimp-context-set-foreground '(200 40 10))
    (gimp-context-set-background '(10 90 220))
    (gimp-drawable-edit-gradient-fill layer GRADIENT-LINEAR 0 FALSE 1 0 TRUE 0 0 width height)
    (quvo-time "Checkerboard (legacy), the whole layer"
               (lambda () (plug-in-checkerboard RUN-NONINTERACTIVE image layer 0 16)))
    (quvo-time "Quvo Render Bars, a preview's part at the lower left"
               (lambda ()
                 (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 0 (- height view-height)
                                              view-width view-height)
                 (plug-in-quvo-render-bars RUN-NONINTERACTIVE image layer 99 60 10 30 0 0 '(0 0 0))))
    (gimp-selection-none image)
    (quvo-time "Quvo Render Bars, a preview's part at the top right (the whole layer)"
               (lambda ()
                 (plug-in-quvo-render-bars RUN-NONINTERACTIVE image layer 99 60 10 30 0 0 '(0 0 0))))
    (gimp-image-delete image)))
