// A peer of a file-sharing network: timers and sockets start flows.

GetClients () => (int fd);
SelectSockets () => (int fd);
ReadMessage (int fd) => (int fd, int type, message *msg);
HandleChoke (int fd, int type, message *msg) => (int fd);
HandleUnchoke (int fd, int type, message *msg) => (int fd);
HandleHave (int fd, int type, message *msg) => (int fd);
HandlePiece (int fd, int type, message *msg) => (int fd, piece *p);
VerifyPiece (int fd, piece *p) => (int fd, piece *p);
WritePiece (int fd, piece *p) => (int fd);
SendRequest (int fd) => ();
Ignore (int fd, int type, message *msg) => ();
CheckTimers () => (int count);
SendKeepAlives (int count) => ();
UpdateChokes (int count) => ();
Drop (int fd) => ();

source GetClients => Connect;
source SelectSockets => Message;
source CheckTimers => Timer;

Connect = SendRequest;
Message = ReadMessage -> Dispatch;
Dispatch:[_, choke, _] = HandleChoke -> SendRequest;
Dispatch:[_, unchoke, _] = HandleUnchoke -> SendRequest;
Dispatch:[_, have, _] = HandleHave -> SendRequest;
Dispatch:[_, piece, _] = HandlePiece -> VerifyPiece -> WritePiece -> SendRequest;
Dispatch:[_, _, _] = Ignore;
Timer = SendKeepAlives;

typedef choke IsChoke;
typedef unchoke IsUnchoke;
typedef have IsHave;
typedef piece IsPiece;

atomic HandlePiece:{pieces};
atomic WritePiece:{pieces, file};
atomic UpdateChokes:{peers};
atomic HandleChoke:{peers};
atomic HandleUnchoke:{peers};

handle error ReadMessage => Drop;
handle error VerifyPiece => Drop;
