// Long press on the space bar moves the cursor; a setting turns it off.

#import <UIKit/UIKit.h>

@interface UIKeyboardImpl : UIView
+ (instancetype)activeInstance;
- (void)handleDelete;
- (id)delegate;
@end

@interface UIKBTree : NSObject
@property (nonatomic, copy) NSString *name;
@end

static BOOL cursorEnabled = YES;
static CGFloat lastX = 0;

%hook UIKeyboardLayoutStar

- (void)touchesBegan:(NSSet *)touches withEvent:(UIEvent *)event {
  UITouch *touch = [touches anyObject];
  lastX = [touch locationInView:(UIView *)self].x;
  %orig;
}

- (void)touchesMoved:(NSSet *)touches withEvent:(UIEvent *)event {
  if (!cursorEnabled) {
    %orig;
    return;
  }
  UITouch *touch = [touches anyObject];
  CGFloat x = [touch locationInView:(UIView *)self].x;
  UIKeyboardImpl *keyboard = [%c(UIKeyboardImpl) activeInstance];
  id<UITextInput> input = (id<UITextInput>)[keyboard delegate];
  if (x - lastX > 12.0) {
    UITextPosition *next = [input positionFromPosition:input.selectedTextRange.start offset:1];
    if (next) {
      input.selectedTextRange = [input textRangeFromPosition:next toPosition:next];
    }
    lastX = x;
  } else if (lastX - x > 12.0) {
    UITextPosition *previous = [input positionFromPosition:input.selectedTextRange.start offset:-1];
    if (previous) {
      input.selectedTextRange = [input textRangeFromPosition:previous toPosition:previous];
    }
    lastX = x;
  }
}

- (BOOL)shouldShowKey:(UIKBTree *)key {
  if ([key.name isEqualToString:@"Dictation-Key"]) {
    return NO;
  }
  return %orig;
}

%end

%hook UIKeyboardImpl

- (void)insertText:(NSString *)text {
  if ([text isEqualToString:@"  "]) {
    %orig(@". ");
    return;
  }
  %orig;
}

%end

%ctor {
  NSUserDefaults *defaults = [[NSUserDefaults alloc] initWithSuiteName:@"com.example.swipecursor"];
  cursorEnabled = [defaults objectForKey:@"enabled"] ? [defaults boolForKey:@"enabled"] : YES;
}
